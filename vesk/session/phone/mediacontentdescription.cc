/*
 * Holds the one definition of the string the header declares extern.
 */
#include "vesk/session/phone/mediacontentdescription.h"

namespace phone {

const char kNsJingleRtp[] = "urn:xmpp:jingle:apps:rtp:1";

}  // namespace phone
