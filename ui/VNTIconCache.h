#pragma once
// A style's standard pictures, made once per style and picture: the style reads
// each from its PNG resources in every size each time it is asked, and every
// form asks for the same few when it is made.
#include <QIcon>
#include <QStyle>

namespace vnt {

// The style's standard icon (no option, no widget), as the style gives it. UI thread only.
QIcon StyleIcon(QStyle *style, QStyle::StandardPixmap sp);

} // namespace vnt
