/*
 * Turns a command text into calls on a feature, and pairs the left and right entries of a node
 * registry. The command is stripped of blanks and tabs, checked for its closing ";", then cut at
 * the semicolons and applied piece by piece, so a later piece works on the feature as the earlier
 * ones left it. The registry function is independent of that: it looks up the mirrored counterpart
 * of a left name and collects the ids as a flat list of pairs.
 */
#include "tarsel_legacy/modules/facefinder/vlf_configure.h"

#include <cstdlib>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/detector/vlf_specs.h"

namespace {

constexpr const char* vlfConfigureSignature =
    "void vlf_configure( vlf_Feature& featureA, const ebs_String& commandA )";

// |restA| is written only on a match, so a chain of tests can share one string.
bool vlfConfigureStarts(const std::string& textA, const char* keyA, std::string& restA) {
  const std::string keyL(keyA);
  if (textA.compare(0, keyL.size(), keyL) != 0) return false;
  restA = textA.substr(keyL.size());
  return true;
}

// The leading characters that form a number; 0 without any.
float vlfConfigureFloat(const std::string& textA) { return std::strtof(textA.c_str(), nullptr); }

// Clamps because long may be wider than int32: "3000000000" then gives INT32_MAX instead of a
// wrapped value. Text without a leading number gives 0.
int32 vlfConfigureInt(const std::string& textA) {
  const long valueL = std::strtol(textA.c_str(), nullptr, 10);
  if (valueL > INT32_MAX) return INT32_MAX;
  if (valueL < INT32_MIN) return INT32_MIN;
  return static_cast<int32>(valueL);
}

// |nameA| with every "Left" and "Right" exchanged.
std::string vlfConfigureMirrorName(const std::string& nameA) {
  // One pass from left to right, so a word just put in is not exchanged back: "aLeftbRight"
  // becomes "aRightbLeft".
  std::string outL;
  for (size_t i = 0; i < nameA.size();) {
    if (nameA.compare(i, 4, "Left") == 0) {
      outL += "Right";
      i += 4;
    } else if (nameA.compare(i, 5, "Right") == 0) {
      outL += "Left";
      i += 5;
    } else {
      outL += nameA[i++];
    }
  }
  return outL;
}

}  // namespace

void vlf_configure(vlf_Feature& featureA, const ebs_String& commandA) {
  const std::string rawL(commandA.cStr() == nullptr ? "" : commandA.cStr());
  if (rawL.empty()) return;
  std::string commandL;
  for (char c : rawL) {
    if (c != ' ' && c != '\t') commandL.push_back(c);
  }
  if (commandL.empty() || commandL.back() != ';') {
    throw ert_Error("%s:\ncommand '%s' must terminate with ';'", vlfConfigureSignature,
                    commandL.c_str());
  }
  size_t startL = 0;
  while (startL < commandL.size()) {
    // The search succeeds because the last character is known to be ';'. An empty piece, as from
    // ";;", matches no command and throws.
    const size_t endL = commandL.find(';', startL);
    const std::string subL = commandL.substr(startL, endL - startL);
    startL = endL + 1;
    std::string argL;
    if (subL == "mirrorhor") {
      featureA.mirror(0.0f);
    } else if (subL == "mirrorver") {
      featureA.mirror(90.0f);
    } else if (vlfConfigureStarts(subL, "roll", argL)) {
      featureA.roll(vlfConfigureFloat(argL));
    } else if (subL == "activestages=all") {
      // Tested before the numeric form, which would read "all" as 0.
      featureA.resetActiveStages();
    } else if (vlfConfigureStarts(subL, "activestages=", argL)) {
      featureA.activeStages(vlfConfigureInt(argL));
    } else if (vlfConfigureStarts(subL, "clipstages=", argL)) {
      // Counts back from the full number of stages, not from the active ones: with three stages,
      // "activestages=1;clipstages=1;" ends at 3 - 1 = 2.
      featureA.activeStages(featureA.stages() - vlfConfigureInt(argL));
    } else if (vlfConfigureStarts(subL, "specspan=", argL)) {
      // specs() is read-only, so one angle is changed in a copy and the whole set is handed back;
      // the other angles stay.
      vlf_Specs specsL = featureA.specs();
      specsL.panE = vlfConfigureFloat(argL);
      featureA.specs(specsL);
    } else if (vlfConfigureStarts(subL, "specstilt=", argL)) {
      vlf_Specs specsL = featureA.specs();
      specsL.tiltE = vlfConfigureFloat(argL);
      featureA.specs(specsL);
    } else if (vlfConfigureStarts(subL, "specsroll=", argL)) {
      vlf_Specs specsL = featureA.specs();
      specsL.rollE = vlfConfigureFloat(argL);
      featureA.specs(specsL);
    } else {
      throw ert_Error(
          "%s:\nCould not parse \"%s\"\nValid commads are:\nmirror [hor|vert]\nroll "
          "<angle(deg)>\nactive stages = [all|<number>]\nclip stages = <number>\nspecs "
          "[pan|tilt|roll] = <angle(deg)>\n",
          vlfConfigureSignature, commandL.c_str());
    }
  }
}

ebs_IntArr vlf_leftRightIdMap(const ebs_IntAssoc& assocA) {
  const char* signatureL = "ebs_IntArr vlf_leftRightIdMap( const ebs_IntAssoc& assocA )";
  ebs_IntArr mapL;
  mapL.size(0);
  for (int32 i = 0; i < assocA.countE; ++i) {
    const char* textL = assocA.stringsE[i].cStr();
    const std::string nameL(textL == nullptr ? "" : textL);
    if (nameL.find("Left") == std::string::npos) continue;
    if (nameL.find("####") != std::string::npos) {
      throw ert_Error("%s:\npartial string '####' is used as indentifier in node registry",
                      signatureL);
    }
    int32 mirrorL = 0;
    if (!assocA.find(ebs_String(vlfConfigureMirrorName(nameL).c_str()), mirrorL)) continue;
    const int32 idL = assocA.keysE[i];
    // A name holding both words is reached from both sides. The second visit finds both ids
    // present and adds nothing; if its own id is there without the partner's, the registry
    // contradicts itself.
    if (!mapL.contains(idL)) {
      mapL.append(idL);
      mapL.append(mirrorL);
    } else if (!mapL.contains(mirrorL)) {
      throw ert_Error("%s:\nid mismatch (%i, %i)", signatureL, idL, mirrorL);
    }
  }
  return mapL;
}
