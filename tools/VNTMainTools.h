#pragma once
// Everything the tool windows add to the main window: the program runs this
// once after making its window, tests run it to get the program's menus.
namespace vnt {

class TfrmMain;

void InstallMainTools(TfrmMain &main);

} // namespace vnt
