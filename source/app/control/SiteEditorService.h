#pragma once
// What the main window's site commands call to open the site editor: add (menus, toolbar, tray,
// dropped links) and edit. The program's TFormEditSite implements it; the main window holds a
// pointer and tests hand it a scripted editor.
//
// Both calls run the dialog modally on the user-interface thread and return true when it was
// left with OK (the record then holds the entered values), false when cancelled (the record is
// untouched). Storing the record is the caller's work. Neither the group list nor the record is
// owned by the editor; the record must stay alive for the call.

#include <string>
#include <vector>

class TrackedSite;

class SiteEditorService {
public:
    virtual ~SiteEditorService() = default;

    // "Track new site" on a record the caller has just made. `groups`: the group paths offered
    // (no trailing "\"); `lastGroup`: the group selected in the main window (may be empty);
    // `name` and `url`: a dropped link's title and address or the values of a rejected attempt,
    // or empty (the URL is then taken from the clipboard when it holds one). After OK the record
    // is stamped as new: created now, never checked, no counts, read.
    virtual bool AddNewSite(const std::vector<std::string>& groups, const std::string& lastGroup, TrackedSite* site,
                            const std::string& name, const std::string& url) = 0;

    // "Edit tracked site" on `site`, changed in place only after OK. The caller passes a copy of
    // its record, applies what the dialog changed onto its record once the row is stored, so that
    // a refused update leaves memory equal to the database and a check result taken in while the
    // dialog was open stays. `group`: the text shown in the group box. A changed schedule
    // resets time_last_checked_schedule; a changed URL keeps the old one in previous_url and
    // empties the page texts.
    virtual bool EditSite(const std::vector<std::string>& groups, const std::string& group, TrackedSite* site) = 0;

    // Whether the editor is open (add runs only while it is not; dropped links wait for it).
    virtual bool isEditorVisible() const = 0;
    // Closes an open editor as cancelled (closeDialogs); nothing when it is not open.
    virtual void closeEditor() = 0;
};
