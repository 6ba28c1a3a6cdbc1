// Thin dialog classes over the window-system layer. A DialogBox keeps the
// texts given to its controls before its window exists and hands them over
// when the window is initialised; a ModelessDialog owns a window created from
// a template of the library's resources.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/window_system.h"

namespace veltrox {

class DialogBox {
 public:
  DialogBox(WindowHandle parent, std::string templateName);
  virtual ~DialogBox();
  DialogBox(const DialogBox&) = delete;
  DialogBox& operator=(const DialogBox&) = delete;

  virtual int onInitDialog();
  virtual int onCommand(int command);
  virtual int onOk();
  virtual int onCancel();
  virtual void close();
  virtual int dialogProc(WindowHandle window, unsigned message, std::uintptr_t first,
                         std::intptr_t second);

  // Sets a control's text at once while the window exists, else keeps it
  // for onInitDialog.
  void setItemText(int id, const std::string& text);
  void setItemInt(int id, int value);        // "%d"
  void setItemLong(int id, long value);      // "%ld"
  void setItemDouble(int id, double value);  // "%lg"

  // The text kept for a control, or null.
  const std::string* storedText(int id) const;
  WindowHandle window() const { return window_; }
  bool created() const { return created_; }
  const std::string& templateName() const { return templateName_; }

 protected:
  // The parent window until the dialog's own window exists.
  WindowHandle window_;
  std::string templateName_;
  bool created_ = false;
  std::vector<std::unique_ptr<std::string>> itemTexts_;
};

class ModelessDialog : public DialogBox {
 public:
  using DialogBox::DialogBox;
  ~ModelessDialog() override;

  // Creates the window from the template; it receives its messages through
  // the shared dialog procedure while this is the current dialog.
  void create();
  void close() override;
};

// The one dialog that receives window messages; null when none.
DialogBox* currentDialog();

}  // namespace veltrox
