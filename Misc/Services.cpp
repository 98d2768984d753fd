/*
 * Walks the service table by expanding the header's group and entry lists, so an entry added there
 * is named and checked here with no further code. A second setting is reported by address, turned
 * into a name by searching g_App, and kept until CheckServiceWiring logs it. The checks show the
 * table as it is when called, so they belong after the wiring.
 */
#include "Misc/Services.h"

#include "App/Logs.h"

AppServices g_App;

namespace {

// Calls visit(group name, entry name, entry set) for every entry of a table,
// in table order.
template <class Visit>
void ForEachService(const AppServices& services, Visit&& visit) {
// The variadic part swallows the signature, whose commas would otherwise split it into several
// macro arguments.
#define KAVEL_VISIT_ENTRY(name, ...) visit(groupName, #name, static_cast<const void*>(&group.name), bool(group.name));
#define KAVEL_VISIT_GROUP(member, Struct, LIST) \
  {                                             \
    const char* groupName = #member;            \
    const Struct& group = services.member;      \
    LIST(KAVEL_VISIT_ENTRY)                     \
  }
  KAVEL_SERVICE_GROUPS(KAVEL_VISIT_GROUP)
#undef KAVEL_VISIT_GROUP
#undef KAVEL_VISIT_ENTRY
}

}  // namespace

std::string ServiceName(const void* entry) {
  std::string found;
  ForEachService(g_App, [&](const char* group, const char* name, const void* at, bool) {
    // Entries are matched by address, so an entry of another AppServices object is not found and
    // yields an empty name.
    if (at == entry) found = std::string(group) + "." + name;
  });
  return found;
}

std::vector<std::string>& ServicesSetTwice() {
  static std::vector<std::string> setTwice;
  return setTwice;
}

void NoteServiceSetTwice(const void* entry) {
  std::string name = ServiceName(entry);
  ServicesSetTwice().push_back(name.empty() ? "an entry outside the table" : name);
}

bool CheckServiceWiring() {
  const std::vector<std::string>& twice = ServicesSetTwice();
  if (twice.empty()) return true;
  std::string line = "Set twice:";
  for (size_t i = 0; i < twice.size(); ++i) line += (i ? ", " : " ") + twice[i];
  StartupLog(line.c_str());
  return false;
}

std::vector<std::string> UnsetServices(const AppServices& services) {
  std::vector<std::string> unset;
  ForEachService(services, [&](const char* group, const char* name, const void*, bool set) {
    if (!set) unset.push_back(std::string(group) + "." + name);
  });
  return unset;
}

std::string UnsetServicesLine(const AppServices& services) {
  std::string line;
  std::string current;  // the group whose entries are being listed
  ForEachService(services, [&](const char* group, const char* name, const void*, bool set) {
    if (set) return;
    // Entries of a group arrive together, so a changed name means a new group. Unset a and b in
    // one and c in two build "one{a, b}; two{c"; the last brace is added at the return.
    if (current != group) {
      if (!current.empty()) line += "}; ";
      current = group;
      line += current + "{";
    } else {
      line += ", ";
    }
    line += name;
  });
  if (line.empty()) return line;
  return "Not wired: " + line + "}";
}

void LogUnsetServices() {
  const std::string line = UnsetServicesLine();
  if (!line.empty()) StartupLog(line.c_str());
}
