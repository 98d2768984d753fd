#include "Misc/ReportToUser.h"

#include <string>

#include "Misc/LogMgr.h"
#include "Misc/SharedState.h"  // g_hWnd

void ReportToUser(const char* text, const char* caption, uint32_t flags) {
  LogMessage(3, std::string(caption ? caption : "") + ": " + (text ? text : ""), __FILE__, __LINE__);
  MessageBox(g_hWnd, text, caption, flags);
}
