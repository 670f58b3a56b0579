// Takes back the type tokens of platform/services.def after a side has
// expanded the list with its own meaning of them (platform/svc.h for the
// programs, phone/services/services.h for the phone).
#undef T_I32
#undef T_STATUS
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
