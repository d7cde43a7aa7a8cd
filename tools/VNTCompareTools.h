#pragma once
// What the main window offers of the schema compare: "DB Vergleich" and
// "Vergleichen" give the navigator's nodes of one kind check boxes; once two are
// checked and the question is confirmed, the compare window opens on them.
#include <cstdint>

namespace vnt {

class TfrmMain;
class TfrmCompare;
class TVNTTreeNode;

// Wires the two actions of the main window (once; later calls do nothing).
void InstallCompareActions(TfrmMain &main);
// Offers check boxes on the nodes of a navigator kind, keeping the kind filter the
// compare window gets (the database compare: the database nodes and every kind).
void CompareKind(TfrmMain &main, std::uint32_t nodeKind, std::uint32_t filter);
// The compare of the focused navigator object's kind; false when it has none.
bool CompareObj(TfrmMain &main);
// The kind filter of a navigator object kind; 0 for a kind that is not compared.
std::uint32_t CompareFilterOf(std::uint32_t nodeKind);
// The compare window the last confirmed choice opened (null when none is open).
TfrmCompare *LastCompare(TfrmMain &main);

} // namespace vnt
