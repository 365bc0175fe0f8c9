// The module's exported operations: describe, load and save. Each returns a
// result code (common/result_codes.h) and never throws.
#pragma once

#include <cstdint>

#include "context/abi.h"
#include "filter/describe_request.h"
#include "filter/load_request.h"
#include "filter/save_request.h"

// Export ordinals of wpgfilter.dll.
constexpr int EXPORT_ORDINAL_DLLMAIN = 1;
constexpr int EXPORT_ORDINAL_INFO = 100;
constexpr int EXPORT_ORDINAL_LOAD = 101;
constexpr int EXPORT_ORDINAL_SAVE = 102;

extern "C" {

typedef int32_t(STDCALL* InfoFunction)(DescribeRequest* request);
typedef int32_t(STDCALL* LoadFunction)(LoadRequest* request);
typedef int32_t(STDCALL* SaveFunction)(SaveRequest* request);

int32_t STDCALL fltInfo(DescribeRequest* request) noexcept;
int32_t STDCALL fltLoad(LoadRequest* request) noexcept;
int32_t STDCALL fltSave(SaveRequest* request) noexcept;

}  // extern "C"
