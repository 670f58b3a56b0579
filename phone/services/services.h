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

#define SVC(num, name, ret, params, doc) ret name QM_WITH_PHONE params;
#define ENTRY(num, name, ret, doc) ret name(::phone::Phone& phone);
#include "platform/services.def"
#undef SVC
#undef ENTRY

#undef T_I32
#undef T_U32
#undef T_PTR
#undef T_CPTR
#undef T_P
#undef T_TEXT
#undef T_BUF
#undef T_WIDE
#undef T_CODE
#undef T_VARARGS
#undef T_VOID
#undef QM_WITH_PHONE

}  // namespace phone::svc
