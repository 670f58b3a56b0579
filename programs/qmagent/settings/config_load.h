// Loading the settings block from its file, or writing the block out as the
// file when no usable one exists.
#pragma once

extern "C" {
// 0 when the block now matches the file at path (loaded from it or written
// to it), -1 otherwise. On 0 successed_config_filename names path.
int LoadConfigData(const char* path);
// Drive 4 first, then drive 0. The result of the last LoadConfigData.
int InitConfig();

// The path that last loaded or was written; an empty text before that.
extern const char* successed_config_filename;
}
