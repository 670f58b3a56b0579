// Values of the build: the service's server address, its domain and the
// host names of its two sites. CMake defines them (see README, "Build
// values"); these defaults only keep a bare compile working.
#pragma once

#ifndef QM_SERVER_ADDRESS
#define QM_SERVER_ADDRESS "192.0.2.10"
#endif
#ifndef QM_SERVICE_DOMAIN
#define QM_SERVICE_DOMAIN "quillmora.example"
#endif
#ifndef QM_MOBILE_HOST
#define QM_MOBILE_HOST "m.quillmora.example"
#endif
#ifndef QM_MAIN_HOST
#define QM_MAIN_HOST "quillmora.example"
#endif
