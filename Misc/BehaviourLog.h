#pragma once
// The first start of each kind of in-game behaviour in a run: a brain taking
// over a person, a weapon's fire type, an effect, an emitter, a zone's effect,
// a fireball, grass drawn, a burning, a flight, a missile, a hero ability.
// Each (kind, name) writes one log row the first time it starts after a level
// load ("Behaviour started: brain [fear]"), so a played run's log tells which
// behaviours the level set off; later starts cost a set lookup.
#include <set>
#include <string>
#include <utility>

// Called where a behaviour starts; logs the first start of each pair.
void NoteBehaviourStarted(const char* kind, const std::string& name);

// The level's load: the rows are written anew for the new level's play.
void ResetBehaviourLog();

// A class name as the log names it: "CCoverAttackBehavior" less its "C" and
// the suffix, in lower-case words ("cover attack"); runs of capitals stay one
// word ("CMPBehavior": "mp").
std::string BehaviourLogName(const std::string& className, const char* suffix);

// The pairs started since the last reset.
const std::set<std::pair<std::string, std::string>>& BehavioursStarted();
