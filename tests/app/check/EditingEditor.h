// A site editor without a window, for the tests that edit a site while its check runs.

#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/control/SiteEditorService.h"
#include "app/store/TrackedSite.h"

// An editor whose OK applies `change` to the record it was opened with; Add is always cancelled.
class EditingEditor : public SiteEditorService {
public:
    explicit EditingEditor(std::function<void(TrackedSite&)> change) : m_change(std::move(change)) {}
    bool AddNewSite(const std::vector<std::string>&, const std::string&, TrackedSite*, const std::string&,
                    const std::string&) override
    {
        return false;
    }
    bool EditSite(const std::vector<std::string>&, const std::string&, TrackedSite* site) override
    {
        m_change(*site);
        return true;
    }
    bool isEditorVisible() const override { return false; }
    void closeEditor() override {}

private:
    std::function<void(TrackedSite&)> m_change;
};
