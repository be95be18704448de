#include "platform/win32/win32_command_line.h"

#include <vector>

#include "platform/win32/win32_text.h"

namespace paksniff {
namespace {

bool isBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// One word of an argument text: where it stands, and what it means once
// quotes and the backslashes before them are applied.
struct Word {
  size_t begin = 0;
  size_t end = 0;
  std::wstring text;
};

// The words as the C runtime splits them: blanks separate words outside
// quotes; 2n backslashes before '"' are n and the quote toggles quoting;
// 2n+1 are n and a literal '"'; "" inside quotes is a literal '"'.
std::vector<Word> splitWords(std::wstring_view line) {
  std::vector<Word> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i == line.size()) break;
    Word word;
    word.begin = i;
    bool quoted = false;
    while (i < line.size() && (quoted || !isBlank(line[i]))) {
      if (line[i] == L'\\') {
        size_t run = 0;
        while (i < line.size() && line[i] == L'\\') {
          ++run;
          ++i;
        }
        if (i < line.size() && line[i] == L'"') {
          word.text.append(run / 2, L'\\');
          if (run % 2 == 1) {
            word.text += L'"';
            ++i;
          }
        } else {
          word.text.append(run, L'\\');
        }
      } else if (line[i] == L'"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
          word.text += L'"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        word.text += line[i++];
      }
    }
    word.end = i;
    words.push_back(std::move(word));
  }
  return words;
}

}  // namespace

std::wstring_view afterProgramName(std::wstring_view commandLine) {
  size_t i = 0;
  if (!commandLine.empty() && commandLine[0] == L'"') {
    size_t close = commandLine.find(L'"', 1);
    i = close == std::wstring_view::npos ? commandLine.size() : close + 1;
  } else {
    while (i < commandLine.size() && !isBlank(commandLine[i])) ++i;
  }
  return commandLine.substr(i);
}

std::string dosTailOf(std::wstring_view arguments) {
  std::wstring kept;
  size_t copiedTo = 0;
  for (const Word& word : splitWords(arguments)) {
    if (word.text.size() < 2 || word.text.compare(0, 2, L"--") != 0) continue;
    // The word goes, and the blanks in front of it.
    size_t cut = word.begin;
    while (cut > copiedTo && isBlank(arguments[cut - 1])) --cut;
    kept.append(arguments.substr(copiedTo, cut - copiedTo));
    copiedTo = word.end;
    if (word.text == L"--") break;
  }
  kept.append(arguments.substr(copiedTo));
  size_t first = 0;
  while (first < kept.size() && isBlank(kept[first])) ++first;
  size_t last = kept.size();
  while (last > first && isBlank(kept[last - 1])) --last;
  return cp437FromWide(std::wstring_view(kept).substr(first, last - first), '?');
}

}  // namespace paksniff
