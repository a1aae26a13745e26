// Controls placed at fixed positions that follow their parent's edges when it is resized: a
// control anchored left and right grows with the parent's width, one anchored right (not left)
// moves with the right edge, and likewise for top and bottom.
#pragma once

#include <QObject>
#include <QRect>
#include <QSize>

#include <vector>

class QWidget;

namespace narvo {

enum TAnchor : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

class TAnchors : public QObject {
public:
  // Parent's controls are placed for a parent of DesignSize.
  TAnchors(QWidget* Parent, QSize DesignSize);

  // Places Control at Geometry (relative to a parent of the design size) and keeps it anchored.
  void Place(QWidget* Control, QRect Geometry, unsigned Anchors);

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void Apply();

  struct TPlaced {
    QWidget* Control;
    QRect Geometry;
    unsigned Anchors;
  };
  QWidget* parent_;
  QSize design_;
  bool sized_ = false;
  std::vector<TPlaced> placed_;
};

} // namespace narvo
