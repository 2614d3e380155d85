#pragma once
// The keys of the deployment settings file (base::Settings) that the usage analytics reads
// (STAWXODispatcher, STAWXOHelper), declared once; whatever writes a settings file for the app uses them.

// The report endpoint used when no statReportURL is configured: this value (the deployment's
// analytics host), followed by the report path.
inline constexpr const char* kSTAWXOReportOriginSetting = "analytics_report_origin";
// The text report bodies are enciphered with (its ASCII characters are the key bytes; the report
// server holds the same text). Without it nothing is uploaded.
inline constexpr const char* kSTAWXOReportKeySetting = "analytics_report_key";
