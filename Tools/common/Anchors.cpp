/*
 * Keeps a parent's controls anchored to its edges. Place records each control with its design
 * rectangle and anchor bits. Every resize of the parent recomputes all controls from those stored
 * rectangles, never from their current geometry, so repeated resizes cannot drift.
 */
#include "Anchors.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace narvo {

TAnchors::TAnchors(QWidget* Parent, QSize DesignSize)
    : QObject(Parent), parent_(Parent), design_(DesignSize) {
  Parent->installEventFilter(this);
}

void TAnchors::Place(QWidget* Control, QRect Geometry, unsigned Anchors) {
  placed_.push_back({Control, Geometry, Anchors});
  Apply();
}

bool TAnchors::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == parent_ && Event->type() == QEvent::Resize) {
    // From the first resize on, the parent's real size is used instead of the design size.
    sized_ = true;
    Apply();
  }
  return QObject::eventFilter(Watched, Event);
}

void TAnchors::Apply() {
  // Until the parent has been given its size, the design size stands in for it.
  const QSize now = sized_ ? parent_->size() : design_;
  // Example: design 400 wide and parent now 500 gives dw 100. A left+right control 200 wide
  // becomes 300, and a right-only one moves 100 right. A width that would go negative is clamped
  // at 0.
  const int dw = now.width() - design_.width();
  const int dh = now.height() - design_.height();
  for (const TPlaced& p : placed_) {
    QRect r = p.Geometry;
    if (p.Anchors & akRight) {
      if (p.Anchors & akLeft) {
        r.setWidth(std::max(0, r.width() + dw));
      } else {
        r.moveLeft(r.left() + dw);
      }
    }
    if (p.Anchors & akBottom) {
      if (p.Anchors & akTop) {
        r.setHeight(std::max(0, r.height() + dh));
      } else {
        r.moveTop(r.top() + dh);
      }
    }
    p.Control->setGeometry(r);
  }
}

} // namespace narvo
