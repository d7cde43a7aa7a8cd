#pragma once
// The application's style, its tool bar and menu bar extension pictures read by
// Qt's own PNG reader: the style reads them through every image format plug-in
// (loading each with its libraries), which a menu bar does before the first frame.

namespace vnt {

// Wraps the application's style once (later calls do nothing); the pictures stay
// the same files of Qt's resources, everything else is the style's own.
void InstallStyleIcons();

} // namespace vnt
