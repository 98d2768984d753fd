/*
 * Logs before the message box can hold up the caller; null strings are logged as empty.
 */
#include "Misc/ReportToUser.h"

#include <string>

#include "Misc/LogMgr.h"
#include "Misc/SharedState.h"  // g_hWnd

void ReportToUser(const char* text, const char* caption, uint32_t flags) {
  LOG_MSG(3, std::string(caption ? caption : "") + ": " + (text ? text : ""));
  MessageBox(g_hWnd, text, caption, flags);
}
