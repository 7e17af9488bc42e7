#pragma once
// Preferences: every user setting, one member per column of the `preferences` row (id 1) plus seven
// members without a column (log_to_memory, ca_file, the three log files, insert_change_markers,
// mail_thread_count). A new record is all zero, false and empty; the start-up values are set by
// setStartupPreferences(). Copies are deep (texts by value, arrays whole).
//
// The record has no lock. The user-interface thread owns Configuration::Pref; worker threads read
// an immutable snapshot instead (Configuration::preferencesSnapshot).

#include <string>

// Number of positions of the site list (ids 0 to 9 are real columns, 10 to 21 spare).
constexpr int SITE_LIST_POSITIONS = 22;

class Preferences {
public:
    int debug_log = 0;
    bool log_to_memory = false; // no column
    // A PEM file of certificates that downloads and mail trust besides the system's (no column:
    // taken from the environment variable HARROWICK_CA_FILE at start; empty for none).
    std::string ca_file;
    std::string log_file; // no column
    std::string log_file_1; // no column
    std::string log_file_2; // no column
    bool notify_popup = false;
    bool notify_animate = false;
    bool notify_sound = false;
    std::string notify_custom_sound_file;
    bool scroll_to_first_change = false;
    bool autostart = false;
    bool show_drop_target = false;
    bool insert_change_markers = false; // no column
    bool minimize_on_close = false;
    bool show_splash_screen = false;
    bool download_new_sites_immediately = false;
    bool ignore_javascript_errors = false;
    std::string ignore_javascript_keywords;
    int dl_read_timeout = 0;
    int dl_total_timeout = 0;
    int dl_max_concurrent = 0;
    int mark_as_read_delay = 0;
    int delay_min_after_startup = 0;
    int pos_main_form[7] = {};
    int pos_drop_target_form[5] = {};
    int site_list_columns[SITE_LIST_POSITIONS] = {};
    int site_list_order[SITE_LIST_POSITIONS] = {};
    int site_list_layout = 0;
    bool view_internal_browser = false;
    bool update_scheduling_timestamps_on_manual_check = false;
    bool schedule_only_when_minimized = false;
    bool catch_up_on_missed_schedules = false;
    bool enable_online_check = false;
    std::string proxy_username;
    std::string proxy_password;
    std::string custom_proxy_host;
    int custom_proxy_port = 0;
    std::string extra1;
    std::string extra2;
    int extra3 = 0; // reserved
    int extra4 = 0; // reserved
    int extra5 = 0;
    int default_schedule_id = 0;
    std::string blog_css;
    int sort_column = 0;
    bool sort_ascending = false;
    int blog_css_id = 0;
    bool search_in_url = false;
    bool search_in_name = false;
    bool search_in_notes = false;
    bool search_case_sensitive = false;
    std::string smtp_server;
    int smtp_port = 0;
    bool smtp_ehlo = false;
    int smtp_timeout = 0;
    bool smtp_ssl = false;
    bool smtp_authentication = false;
    bool smtp_spa = false;
    std::string smtp_username;
    std::string smtp_password;
    bool pop_before_smtp = false;
    std::string pop3_server;
    int pop3_port = 0;
    bool pop3_spa = false;
    int pop3_timeout = 0;
    bool pop3_ssl = false;
    std::string pop3_username;
    std::string pop3_password;
    int mail_thread_count = 0; // no column
    int max_emails_in_queue = 0;
    int max_emails_per_hour = 0;
    int max_emails_before_logging_off = 0;
    int smtp_reconnect_delay = 0;
    int smtp_max_session_time = 0;
    int email_delay_before_retrying_after_error = 0;
    int max_number_of_email_send_errors = 0;
    int email_send_delay_after_startup = 0;
    bool mark_site_as_read_after_email_sent = false;
    std::string email_to_address;
    std::string email_to_name;
    std::string email_from_address;
    std::string email_from_name;
    std::string email_subject;
    std::string email_custom_body;
    int email_content_type = 0;
    bool email_attach_old_version = false;
    bool email_attach_new_version = false;
    bool email_attach_new_version_with_changes = false;
    std::string import_last_hw_export_folder;
    std::string import_last_bookmarks_folder;
    std::string import_last_csv_folder;
    int import_schedule_id = 0;
    std::string import_group;
    bool import_update_group = false;
    bool import_update_schedule = false;
    bool import_update_notes = false;
    bool import_update_change_settings = false;
    bool import_update_match_strings = false;
    bool import_update_advanced_settings = false;
    std::string export_last_export_folder;
    std::string downloader_user_agent;
    std::string downloader_referrer;
    std::string save_folder;
    std::string save_changes_filename;
    std::string save_errors_filename;
    bool save_mark_site_as_read_after_save = false;
    bool minimize_to_tray = false;
    std::string default_site_group;
    bool default_site_use_last_group_when_adding = false;
    bool default_site_notify_on_error = false;
    bool default_site_notify_on_removed_text_only = false;
    bool default_site_show_removed_text = false;
    bool default_site_enabled = false;
    bool default_site_send_email = false;
    bool default_site_save_to_disk = false;
    int default_site_popups_allowed = 0;
    bool default_site_remove_javascript_all = false;
    bool default_site_remove_javascript_by_keyword = false;
    std::string follow_links_page_types;
};
