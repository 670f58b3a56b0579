// The session's cookie names: the four a login answer sets and the agent
// sends back, and the e-mail cookie the feed request adds. The agent, the
// phone's data connection and the service peer all read them here.
//
// Macros, so that the agent can build its keys and its request format from
// them as literals.
#pragma once

#define QM_COOKIE_PASS "remixpass"
#define QM_COOKIE_MID "remixmid"
#define QM_COOKIE_CHK "remixchk"
#define QM_COOKIE_SID "remixsid"
#define QM_COOKIE_EMAIL "remixemail"

namespace session_cookies {

// The cookies of a login answer, in the order the agent takes them.
inline constexpr const char* kLoginNames[] = {QM_COOKIE_PASS, QM_COOKIE_MID, QM_COOKIE_CHK, QM_COOKIE_SID};
inline constexpr const char* kEmailName = QM_COOKIE_EMAIL;

}  // namespace session_cookies
