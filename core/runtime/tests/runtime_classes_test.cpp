#include "kip/runtime/runtime_classes.h"

#include <gtest/gtest.h>

#include "kip/runtime/failure.h"
#include "kip/runtime/object.h"
#include "kip/runtime/tag_names.h"

namespace kip {
namespace {

// After start-up every built class answers the selectors it must, and the
// names every document refers to are registered.
TEST(RuntimeClasses, StartUpInstallsEveryBuiltClass) {
  FailFrame frame;
  InstallRuntimeClasses();
  InstallRuntimeClasses();  // a second call changes nothing
  for (const char* name : {"Dict", "TagDict", "LODict", "MList", "MString", "MName", "MStream",
                           "HeapStream", "ObjectFilter", "PSLex", "MesaRect", "Xform", "PSArray", "Shared",
                           "SharedArray"}) {
    const ClassIndex cls = ClassIndexByName(name);
    ASSERT_NE(cls, kNoClass) << name;
    EXPECT_TRUE(ClassRespondsTo(cls, sel::New)) << name;
    EXPECT_TRUE(ClassRespondsTo(cls, sel::Free)) << name;
  }
  EXPECT_TRUE(ClassRespondsTo(kClass_Atom, SelectorByName("WriteObject")));
  EXPECT_TRUE(ClassRespondsTo(kClass_Atom, SelectorByName("ReadObject")));
}

}  // namespace
}  // namespace kip
