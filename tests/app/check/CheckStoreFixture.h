#pragma once
// The data file and mail settings that the check tests start from: a fresh store with the site,
// page, schedule and mail-queue tables, and preferences that send every change mail at once
// through the SMTP peer on `smtpPort`. Each test then sets the limits it is about.

#include <string>

#include <gtest/gtest.h>

#include "app/store/Configuration.h"
#include "app/store/CppSQLite3DB.h"
#include "app/store/CppSQLite3Query.h"
#include "app/store/Preferences.h"
#include "app/store/SiteSchema.h"

inline void openCheckStore(Configuration& config, const std::string& dataFile)
{
    config.dataFilePath = dataFile;
    EXPECT_TRUE(config.DB_Open(false));
    for (const std::string& sql : {siteCreateSql(), sitePagesCreateSql(), scheduleCreateSql(), emailQueueCreateSql()})
        config.db->execDML((sql + ";").c_str());
}

// The first column of the first row of `sql`, "" when there is none or it is NULL.
inline std::string storeScalar(Configuration& config, const std::string& sql)
{
    DbLockGuard db(config, __FILE__, __LINE__);
    CppSQLite3Query q = config.db->execQuery(sql.c_str());
    if (q.eof())
        return "";
    const char* value = q.fieldValue(0);
    return value ? value : "";
}

inline void setChangeMailPreferences(Preferences& p, int smtpPort)
{
    p.email_delay_before_retrying_after_error = 1;
    p.max_number_of_email_send_errors = 100;
    p.email_send_delay_after_startup = 0;
    p.smtp_server = "127.0.0.1";
    p.smtp_port = smtpPort;
    p.smtp_timeout = 10;
    p.smtp_max_session_time = 600;
    p.email_to_address = "reader@example.test";
    p.email_to_name = "Reader";
    p.email_from_address = "watcher@example.test";
    p.email_from_name = "Harrowick";
    p.email_subject = "Changed: %name%";
    p.email_content_type = 0;
    p.mark_site_as_read_after_email_sent = false;
    p.save_mark_site_as_read_after_save = false;
    p.dl_total_timeout = 20;
}
