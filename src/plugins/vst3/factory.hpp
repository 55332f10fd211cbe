#pragma once
// Our declarations of the VST3 module entry and the plug-in factory:
// IPluginBase, IPluginFactory (class list and instance creation),
// IPluginFactory2 (class info with flags, sub-categories and versions) and
// IPluginFactory3 (UTF-16 class info, host context), with their records.
//
// A Linux module exports three C functions:
//   bool ModuleEntry(void* library_handle);   // once after dlopen
//   bool ModuleExit();                         // once before dlclose
//   IPluginFactory* GetPluginFactory();        // the caller owns one reference

#include "plugins/vst3/funknown.hpp"

namespace quorindel::plugins::vst3 {

using GetFactoryProc = class IPluginFactory* (*)();
using ModuleEntryProc = bool (*)(void*);
using ModuleExitProc = bool (*)();

inline constexpr const char* kGetFactoryName = "GetPluginFactory";
inline constexpr const char* kModuleEntryName = "ModuleEntry";
inline constexpr const char* kModuleExitName = "ModuleExit";

// Class categories.
inline constexpr const char* kAudioModuleClass = "Audio Module Class";
inline constexpr const char* kComponentControllerClass = "Component Controller Class";

inline constexpr int32 kManyInstances = 0x7FFFFFFF;

// Initialisation and termination of a component or controller.
class IPluginBase : public FUnknown {
 public:
  static constexpr Tuid iid = make_iid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);

  // `context` is the host application object (IHostApplication).
  virtual tresult initialize(FUnknown* context) = 0;
  virtual tresult terminate() = 0;
};

struct PFactoryInfo {
  char8 vendor[64];
  char8 url[256];
  char8 email[128];
  int32 flags;
};

struct PClassInfo {
  char8 cid[16];            // class identifier
  int32 cardinality;        // kManyInstances
  char8 category[32];       // kAudioModuleClass, kComponentControllerClass, ...
  char8 name[64];
};

struct PClassInfo2 {
  char8 cid[16];
  int32 cardinality;
  char8 category[32];
  char8 name[64];
  uint32 class_flags;
  char8 sub_categories[128];  // "Fx|Delay", "Instrument|Synth"
  char8 vendor[64];
  char8 version[64];
  char8 sdk_version[64];
};

struct PClassInfoW {
  char8 cid[16];
  int32 cardinality;
  char8 category[32];
  char16 name[64];
  uint32 class_flags;
  char8 sub_categories[128];
  char16 vendor[64];
  char16 version[64];
  char16 sdk_version[64];
};

class IPluginFactory : public FUnknown {
 public:
  static constexpr Tuid iid = make_iid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);

  virtual tresult get_factory_info(PFactoryInfo* info) = 0;
  virtual int32 count_classes() = 0;
  virtual tresult get_class_info(int32 index, PClassInfo* info) = 0;
  // Creates an instance of class `cid` and stores a reference to its
  // interface `iid` in *obj (the caller owns it).
  virtual tresult create_instance(FIDString cid, FIDString iid, void** obj) = 0;
};

class IPluginFactory2 : public IPluginFactory {
 public:
  static constexpr Tuid iid = make_iid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);

  virtual tresult get_class_info2(int32 index, PClassInfo2* info) = 0;
};

class IPluginFactory3 : public IPluginFactory2 {
 public:
  static constexpr Tuid iid = make_iid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);

  virtual tresult get_class_info_unicode(int32 index, PClassInfoW* info) = 0;
  virtual tresult set_host_context(FUnknown* context) = 0;
};

static_assert(sizeof(PFactoryInfo) == 452);
static_assert(offsetof(PFactoryInfo, flags) == 448);
static_assert(sizeof(PClassInfo) == 116);
static_assert(offsetof(PClassInfo, cardinality) == 16);
static_assert(offsetof(PClassInfo, category) == 20);
static_assert(offsetof(PClassInfo, name) == 52);
static_assert(sizeof(PClassInfo2) == 440);
static_assert(offsetof(PClassInfo2, class_flags) == 116);
static_assert(offsetof(PClassInfo2, sub_categories) == 120);
static_assert(offsetof(PClassInfo2, vendor) == 248);
static_assert(offsetof(PClassInfo2, version) == 312);
static_assert(offsetof(PClassInfo2, sdk_version) == 376);
static_assert(sizeof(PClassInfoW) == 696);
static_assert(offsetof(PClassInfoW, name) == 52);
static_assert(offsetof(PClassInfoW, class_flags) == 180);
static_assert(offsetof(PClassInfoW, sub_categories) == 184);
static_assert(offsetof(PClassInfoW, vendor) == 312);
static_assert(offsetof(PClassInfoW, version) == 440);
static_assert(offsetof(PClassInfoW, sdk_version) == 568);

}  // namespace quorindel::plugins::vst3
