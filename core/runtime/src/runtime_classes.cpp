/*
 * Brings the runtime's class tables into being by calling one installer per family of classes and
 * registering the startup names last. InstallSerialization itself installs the collection base,
 * stream, object filter and value classes, so those four installers are reached twice on this path
 * and must tolerate a repeated call. Nothing is returned.
 */
#include "kip/runtime/runtime_classes.h"

#include "kip/runtime/array.h"
#include "kip/runtime/bit_array.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/command.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/dict_command.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/object_filter.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/ps_string.h"
#include "kip/runtime/serialize.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/tag_names.h"
#include "kip/runtime/value_classes.h"

namespace kip {

void InstallRuntimeClasses() {
  InstallCollectionBaseClasses();
  InstallSerialization();
  InstallKeyedDictClasses();
  InstallHashDictClasses();
  InstallListClasses();
  InstallStringClasses();
  InstallBitArrayClass();
  InstallTagDictClass();
  InstallStreamClasses();
  InstallObjectFilter();
  InstallValueClasses();
  InstallPSArrayClasses();
  InstallPSStringClasses();
  InstallCommandClasses();
  InstallBlackBoardClasses();
  InstallApexAppClass();
  InstallDocManClass();
  InstallDictCommandClasses();
  RegisterStartupNames();
}

}  // namespace kip
