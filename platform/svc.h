// Program-side declarations of the firmware services. Each service is a
// plain C function; its body is a software interrupt (svc_wrappers.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "records.h"

template <class T>
using ptr_t = T*;

typedef void (*Callback)();

#define T_I32 int
#define T_STATUS int
#define T_U32 unsigned
#define T_PTR void*
#define T_CPTR const void*
#define T_P(...) ptr_t<__VA_ARGS__>
#define T_TEXT const char*
#define T_BUF char*
#define T_WIDE WideHeader*
#define T_CODE Callback
#define T_VARARGS ...
#define T_VOID void

#define SVC(num, name, ret, params, ...) extern "C" ret name params;
#define ENTRY(num, name, ret, ...) extern "C" ret name();
#include "services.def"
#undef SVC
#undef ENTRY

#include "service_types_end.h"

#include "phone_constants.h"
