/*
 * Builds the label left to right, then writes the marks over its two leading blanks, so the text
 * keeps its columns.
 */
#include "detect/label.h"

#include "detect/catalogue.h"

namespace paksniff {

std::string renderLabel(const Verdict& verdict) {
  const LabelForm& form = LabelForms[verdict.compId < LabelForms.size() ? verdict.compId : 0];
  std::string label = "  ";
  label += form.name;
  if (!verdict.version.empty()) {
    label += " v. ";
    label += verdict.version;
  }
  // Only pads: a longer text is not cut but pushes the note right.
  if (label.size() < form.width) label.resize(form.width, ' ');
  const bool noteShown = !(form.probeDropsNote && verdict.evidence == Evidence::mark);
  if (noteShown && verdict.status == ExtensionStatus::NotCom) {
    label += "  Not .COM";
  } else if (noteShown && verdict.status == ExtensionStatus::NotExe) {
    label += "  Not .EXE";
  }
  if (verdict.evidence == Evidence::code) label[1] = CodeMark;
  // WINDOWS wins over overlay, since both share this column.
  if (verdict.windows) {
    label[0] = WindowsMark;
  } else if (verdict.overlay) {
    label[0] = OverlayMark;
  }
  return label;
}

}  // namespace paksniff
