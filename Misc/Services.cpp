#include "Misc/Services.h"

#include "Misc/Logs.h"

AppServices g_App;

std::vector<std::string> UnsetServices(const AppServices& services) {
  std::vector<std::string> unset;
#define KAVEL_LIST_UNSET(name, ...) \
  if (!services.name) unset.push_back(#name);
  KAVEL_SERVICES(KAVEL_LIST_UNSET)
#undef KAVEL_LIST_UNSET
  return unset;
}

void LogUnsetServices() {
  const std::vector<std::string> unset = UnsetServices();
  if (unset.empty()) return;
  std::string line = "Not wired:";
  for (const std::string& name : unset) line += " " + name;
  StartupLog(line.c_str());
}
