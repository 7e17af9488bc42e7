#include "app/control/DebugOptions.h"

#include "app/util/DebugLog.h"

const DebugOptionBox DEBUG_OPTION_BOXES[DEBUG_OPTION_BOX_COUNT] = {
    {"CheckBasicDebugInfo", "Basic debug info", "Debug log", DBG_BASIC},
    {"CheckAutomaticScheduling", "Automatic scheduling info", "Detailed log", DBG_SCHEDULING},
    {"CheckParserInfo", "Parser info", "Detailed log", DBG_PARSER},
    {"CheckCompareInfo", "Compare info", "Detailed log", DBG_COMPARE},
    {"CheckDownloaderInfo", "Downloader", "Detailed log", DBG_DOWNLOADER},
    {"CheckDownloadQueue", "Download Queue", "Detailed log", DBG_DOWNLOAD_QUEUE},
    {"CheckMailerInfo", "Mailer", "Detailed log", DBG_MAILER},
    {"CheckMailQueue", "Mail Queue", "Detailed log", DBG_MAIL_QUEUE},
    {"CheckDBLock", "Database lock", "Locks", DBG_DB_LOCK},
    {"CheckSitesLock", "Sites lock", "Locks", DBG_SITES_LOCK},
    {"CheckGridLock", "Grid lock", "Locks", DBG_GRID_LOCK},
    {"CheckSchedulesLock", "Schedules lock", "Locks", DBG_SCHEDULES_LOCK},
    {"CheckQueueLock", "Check Queue lock", "Locks", DBG_CHECK_QUEUE_LOCK},
    {"CheckDiffLock", "Diff lock", "Locks", DBG_DIFF_LOCK},
    {"CheckMailQueueLock", "Mail Queue Lock", "Locks", DBG_MAIL_QUEUE_LOCK},
};

uint32_t debugMaskFromTicks(const bool (&ticked)[DEBUG_OPTION_BOX_COUNT])
{
    uint32_t mask = 0;
    for (size_t i = 0; i < DEBUG_OPTION_BOX_COUNT; ++i) {
        if (ticked[i])
            mask |= DEBUG_OPTION_BOXES[i].bit;
    }
    return mask;
}
