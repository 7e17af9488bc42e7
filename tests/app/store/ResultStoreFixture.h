#pragma once
// The store fixture of the check-result tests: what a check found put into a site record, the
// stored page and count read back, and a commit that fails while a trigger stands.

#include <string>

#include "StoreFixture.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/TrackedSite.h"

namespace sitestoretest {

class ResultStoreTest : public StoreTest {
protected:
    // What a check of `site` found, as the intake hands it to the store.
    static void found(TrackedSite* site, const std::string& page, int checks)
    {
        site->last_downloaded = page;
        site->last_diff = "diff of " + page;
        site->last_viewed = "viewed";
        site->previous_viewed = "";
        site->last_downloaded_hash = "hash of " + page;
        site->num_checks = checks;
    }
    std::string storedPage(const std::string& id)
    {
        return scalar("SELECT last_downloaded FROM site_pages WHERE id=" + id);
    }
    std::string storedChecks(const std::string& id) { return scalar("SELECT num_checks FROM site WHERE id=" + id); }
    // A deferred foreign key that every site-row update violates: statements pass, COMMIT fails.
    void failCommitsThatUpdateASite()
    {
        config->db->execDML(
            "PRAGMA foreign_keys=ON; CREATE TABLE IF NOT EXISTS parent_row (id INTEGER PRIMARY KEY);"
            "CREATE TABLE IF NOT EXISTS guard (ref INTEGER REFERENCES parent_row(id) DEFERRABLE INITIALLY DEFERRED);"
            "CREATE TRIGGER site_update_guard AFTER UPDATE ON site BEGIN INSERT INTO guard VALUES (9); END;");
    }
    void letCommitsSucceed() { config->db->execDML("DROP TRIGGER site_update_guard;"); }
    // A trigger that refuses every write of the page texts of the site `id`: the statement fails,
    // the transaction around it goes on.
    void refusePagesOf(const std::string& id)
    {
        config->db->execDML(("CREATE TRIGGER refuse_pages BEFORE UPDATE ON site_pages WHEN NEW.id=" + id +
                             " BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                                .c_str());
    }
    void letPagesBeWritten() { config->db->execDML("DROP TRIGGER refuse_pages;"); }
};

} // namespace sitestoretest
