// A plugin's shared library opened as a host opens it, on Linux and on Windows, and the functions it exports.
#pragma once
#include <string>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

// The library at `path`, or null with a message.
inline void* openPluginLibrary(const std::string& path, std::string& error) {
#ifdef _WIN32
  void* lib = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
  if (!lib) error = path + ": cannot load";
#else
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) error = dlerror();
#endif
  return lib;
}

// A function (or table) the library exports, or null.
template <typename Function>
Function* pluginFunction(void* lib, const char* name) {
#ifdef _WIN32
  return reinterpret_cast<Function*>(GetProcAddress(static_cast<HMODULE>(lib), name));
#else
  return reinterpret_cast<Function*>(dlsym(lib, name));
#endif
}
