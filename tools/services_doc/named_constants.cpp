/*
 * Holds the platform constants in one compile-time table, which the reference pages search by name
 * and also walk to find constants left undescribed. Each macro makes the text and the value from
 * the same token, so the two cannot drift apart.
 */
#include "tools/services_doc/named_constants.h"

#include "platform/file_errors.h"
#include "platform/keys.h"
#include "platform/phone_constants.h"

namespace qmkit {

namespace {

// The scope stays in the text: QM_DEC(keys::kRed) is stored as "keys::kRed", and a lookup must
// spell it that way.
#define QM_DEC(name) {#name, name, false}
#define QM_HEX(name) {#name, name, true}

constexpr NamedConstant kConstants[] = {
    QM_HEX(UiTask), QM_HEX(WorkerTask),
    QM_DEC(kMsgGuiClosed), QM_DEC(kMsgKeyPress), QM_DEC(kMsgSocketEvent), QM_DEC(kMsgConfigSaved), QM_DEC(kMsgIpc),
    QM_DEC(kSockDataArrived), QM_DEC(kSockConnected), QM_DEC(kSockRemoteClosed), QM_DEC(kSockPlatformClosed),
    QM_HEX(kOpenRead), QM_HEX(kOpenWrite), QM_HEX(kOpenReadWrite), QM_HEX(kOpenAppend), QM_HEX(kOpenCreate),
    QM_HEX(kOpenTruncate), QM_HEX(kOpenExclusive), QM_HEX(kOpenBinary), QM_HEX(kModeRead), QM_HEX(kModeWrite),
    QM_DEC(kSeekSet), QM_DEC(kSeekCur), QM_DEC(kSeekEnd),
    QM_DEC(file_error::kNone), QM_DEC(file_error::kNotFound), QM_DEC(file_error::kIo),
    QM_DEC(file_error::kBadHandle), QM_DEC(file_error::kAccess), QM_DEC(file_error::kExists),
    QM_DEC(file_error::kIsDirectory), QM_DEC(file_error::kInvalid), QM_DEC(file_error::kTooManyOpen),
    QM_DEC(file_error::kNoSpace), QM_DEC(file_error::kReadOnly),
    QM_DEC(keys::kLeftSoft), QM_DEC(keys::kRightSoft), QM_DEC(keys::kGreen), QM_DEC(keys::kRed),
    QM_DEC(keys::kEnter), QM_DEC(keys::kUp), QM_DEC(keys::kDown), QM_DEC(keys::kLeft), QM_DEC(keys::kRight),
    QM_DEC(keys::kStar), QM_DEC(keys::kHash), QM_DEC(keys::kDigit0),
};

#undef QM_DEC
#undef QM_HEX

}  // namespace

std::span<const NamedConstant> named_constants() { return kConstants; }

// Exact, case-sensitive match. The pointer leads into the static table, so it stays valid for the
// whole run; an unknown name gives null.
const NamedConstant* find_constant(std::string_view name) {
  for (const auto& c : kConstants)
    if (c.name == name) return &c;
  return nullptr;
}

}  // namespace qmkit
