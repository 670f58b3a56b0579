// The phone's side of every service in platform/services.def: one host
// function per service, with typed arguments. Each lives in the file of its
// domain (svc_memory.cpp, svc_text.cpp, ...).
#pragma once

#include <cstdint>

#include "phone/services/service_args.h"
#include "platform/records.h"

namespace phone {
class Phone;
}

namespace phone::svc {

#define T_I32 std::int32_t
#define T_STATUS std::int32_t
#define T_U32 std::uint32_t
#define T_PTR gptr<void>
#define T_CPTR gptr<void>
#define T_P(...) gptr<__VA_ARGS__>
#define T_TEXT ::phone::GuestText
#define T_BUF gptr<char>
#define T_WIDE gptr<WideHeader>
#define T_CODE ::phone::GuestCode
#define T_VARARGS ::phone::VarArgs varargs
#define T_VOID void
#define QM_WITH_PHONE(...) (::phone::Phone & phone __VA_OPT__(, ) __VA_ARGS__)

#define SVC(num, name, ret, params, ...) ret name QM_WITH_PHONE params;
#define ENTRY(num, name, ret, ...) ret name(::phone::Phone& phone);
#include "platform/services.def"
#undef SVC
#undef ENTRY

#include "platform/service_types_end.h"
#undef QM_WITH_PHONE

}  // namespace phone::svc
