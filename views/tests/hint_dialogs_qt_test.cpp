// Hint Information and Common Stems once under the application's Qt
// dialogs, from the program's own templates (164, 162).
#include <QDialog>
#include <QLineEdit>
#include <QTimer>

#include "kip/app/dialog_widgets.h"
#include "kip/model/hint_dialogs.h"
#include "kip/model/hints.h"
#include "kip/runtime/dialogs.h"
#include "kip/testing/fixed_number.h"
#include "support/font_fixture.h"

namespace kip::testing {
namespace {

using ::kip::testing::F;

// Builds a document whose one glyph carries a single vertical stem, then runs two modal dialogs on
// it. Each dialog call blocks, so a zero-delay timer queued beforehand acts as the user from
// inside the dialog's event loop. What the callback reads is kept in locals and checked after the
// dialog has returned.
class HintDialogsQtTest : public DocumentViewTest {};

TEST_F(HintDialogsQtTest, TemplatesRunUnderQt) {
  DialogTemplate t;
  ASSERT_TRUE(LoadDialogTemplateNumber(kHintInfoTemplate, &t));
  ASSERT_TRUE(LoadDialogTemplateNumber(kCommonStemsTemplate, &t));
  ASSERT_TRUE(LoadDialogTemplateNumber(136, &t));
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj font = TagDictGet(doc, tag::font);
  TagDictPutLong(font, tag::em, 0, 1000);
  TagDictPutLong(font, tag::UserEm, 0, 1000);
  Obj ch = FontGetChar(font, 72, nullptr, 1);
  Obj hints = NewCharHintObject();
  TagDictPutObj(ch, tag::hints, kTagPutAdopt, hints);
  StemPut(Send<sel::GetHintOfType_t>(hints, kHintVStem, 0), 0, {kHintVertical, F(20.5), F(80)});
  std::string start, stop;
  bool shown = false;
  // Has to be queued before HintInfoDialog: nothing else would press item 1, and the call would
  // not return.
  QTimer::singleShot(0, [&] {
    shown = CurrentQtDialog() != nullptr;
    if (auto* e = qobject_cast<QLineEdit*>(DialogItemWidget(6))) start = e->text().toStdString();
    if (auto* e = qobject_cast<QLineEdit*>(DialogItemWidget(8))) stop = e->text().toStdString();
    DlgCommand(1);
  });
  EXPECT_FALSE(HintInfoDialog(ch, nullptr)) << "OK on an untouched dialog changes nothing";
  EXPECT_TRUE(shown);
  EXPECT_EQ(start, "20.5");
  EXPECT_EQ(stop, "80.0");
  // Command 2 closes Common Stems without accepting it, so the call reports no change.
  QTimer::singleShot(0, [&] { DlgCommand(2); });
  EXPECT_FALSE(CommonStemsDialog(font));
  ObjectRelease(doc);
}

}  // namespace
}  // namespace kip::testing
