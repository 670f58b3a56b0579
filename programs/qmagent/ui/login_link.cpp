// The login link of the service menu. The e-mail and the password are
// percent-encoded so that "&", "%", "#" or a blank in them cannot end a
// query value early or change the link's meaning; the template's own text,
// "&amp;" included, stays exactly as the sites expect it.
#include "programs/qmagent/ui/login_link.h"

#include "platform/build_values.h"
#include "platform/svc.h"
#include "programs/qmagent/session/request.h"
#include "programs/qmagent/settings/config_data.h"

namespace ui {

namespace {

constexpr char kMobileTemplate[] = "http://" QM_MOBILE_HOST "/login?pda=index&amp;acknowledge=0&email=%s&pass=%s";
constexpr char kMainTemplate[] = "http://" QM_MAIN_HOST "/login.php?email=%s&pass=%s";

// The longest link: the longer template without its two "%s", and both
// fields encoded at their limit.
constexpr std::size_t kLongestTemplate = sizeof(kMobileTemplate) > sizeof(kMainTemplate) ? sizeof(kMobileTemplate)
                                                                                         : sizeof(kMainTemplate);
static_assert(kLongestTemplate - 4 + 2 * (kEncodedFieldSize - 1) <= kLoginLinkSize,
              "the login link buffer must hold the longest link");

constexpr int kFieldLimit = 127;

// Encoded fields live here rather than on the UI task's stack.
char encoded_email[kEncodedFieldSize];
char encoded_pass[kEncodedFieldSize];

}  // namespace

bool build_login_link(char* out, std::size_t size) {
  if (size < kLoginLinkSize) return false;
  ::percent_encode(encoded_email, email, kFieldLimit);
  ::percent_encode(encoded_pass, pass, kFieldLimit);
  FormatText(out, USE_HOST == 0 ? kMobileTemplate : kMainTemplate, encoded_email, encoded_pass);
  return true;
}

}  // namespace ui
