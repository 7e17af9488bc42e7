#pragma once
// A Configuration without a data file whose site list the site-editor tests fill by hand.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/control/SiteEditorState.h"
#include "app/store/Configuration.h"
#include "app/store/TrackedSite.h"

class SiteEditorFixture : public testing::Test {
protected:
    // Appends a site to the end of the list (list order = call order); the list owns it.
    TrackedSite* addSite(const std::string& id, const std::string& url, const std::string& name = "Name",
                         const std::string& group = "Group")
    {
        auto* site = new TrackedSite;
        site->id = id;
        site->url = url;
        site->name = name;
        site->site_group = group;
        TrackedSite** link = &config.siteList;
        while (*link)
            link = &(*link)->next;
        *link = site;
        return site;
    }

    // A form state that passes every check: new-site values, a URL and a group.
    siteeditor::SiteEditorState validState()
    {
        siteeditor::SiteEditorState state;
        siteeditor::clearSiteForm(state, config.Pref);
        state.url = "http://example.org/";
        state.group = "Group";
        state.radio = siteeditor::ScheduleRadio::Daily;
        state.sendEmail = false;
        return state;
    }

    Configuration config;
};
