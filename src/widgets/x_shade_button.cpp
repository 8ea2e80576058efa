/*
 * Builds shaded palettised face images for a push button and paints them by state. SetShade reads
 * the current size and palette, builds a shadow-to-highlight colour table and tints it. It then
 * fills indexed images whose index per column follows a cubic curve plus random grain; hover and
 * pressed faces share those pixels under a further tinted table. Clicks pass through OnClicked
 * into SetCheck, which keeps the checked flag, radio group and tooltip in step. paintEvent reveals
 * a protected caption only while painting and wipes it afterwards.
 */
#include "widgets/x_shade_button.h"

#include <QtWidgets/qdrawutil.h>

#include <QEnterEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QToolTip>
#include <algorithm>
#include <random>

#include "widgets/fonts.h"
#include "widgets/protected_text.h"

namespace varnok64 {
namespace {

// Palette entries 0..127 run from shadow to face, 128..255 from face to highlight.
QList<QRgb> ShadePalette(const QColor& shadow, const QColor& face, const QColor& highlight) {
  QList<QRgb> table(256);
  // mix weights a by i/128 and b by the rest: i = 0 gives b and i = 128 gives a. So entry 0 is the
  // shadow, entry 128 about the face and entry 255 the highlight.
  auto mix = [](int a, int b, int i) { return (a * i + b * (128 - i)) / 128; };
  for (int i = 0; i < 128; ++i) {
    table[i] = qRgb(mix(face.red(), shadow.red(), i), mix(face.green(), shadow.green(), i),
                    mix(face.blue(), shadow.blue(), i));
  }
  for (int j = 1; j <= 128; ++j) {
    table[127 + j] = qRgb(mix(highlight.red(), face.red(), j), mix(highlight.green(), face.green(), j),
                          mix(highlight.blue(), face.blue(), j));
  }
  return table;
}

// Tints every entry `percent` towards `tint`. Blue is divided by 120 and the
// other two by 100 plus the button's noise, which gives each button its own hue.
void TintPalette(QList<QRgb>& table, const QColor& tint, int percent, int greenNoise, int redNoise) {
  const int keep = 100 - percent;
  for (QRgb& entry : table) {
    // With percent 0 and no noise, red and green stay as they are while blue shrinks to 100/120 of
    // itself, so 240 becomes 200. The clamp keeps every channel inside 0..255.
    const int blue = (qBlue(entry) * keep + tint.blue() * percent) / 120;
    const int green = (qGreen(entry) * keep + tint.green() * percent) / (100 + greenNoise);
    const int red = (qRed(entry) * keep + tint.red() * percent) / (100 + redNoise);
    entry = qRgb(std::clamp(red, 0, 255), std::clamp(green, 0, 255), std::clamp(blue, 0, 255));
  }
}

QImage IndexedImage(int width, int height, const QList<QRgb>& table) {
  QImage image(width, height, QImage::Format_Indexed8);
  image.setColorTable(table);
  // Every pixel starts at index 0, the shadow entry, until the caller writes the rest.
  image.fill(0);
  return image;
}

std::minstd_rand& GrainGenerator() {
  // There is one generator per thread, seeded once, so each SetShade call continues the same
  // sequence rather than reseeding.
  thread_local std::minstd_rand generator{std::random_device{}()};
  return generator;
}

}  // namespace

CxShadeButton::CxShadeButton(QWidget* parent)
    : QAbstractButton(parent),
      m_crTextColor(palette().color(QPalette::ButtonText)),
      m_nTextFormat(Qt::AlignCenter | Qt::TextSingleLine),
      captionFont_(font()) {
  setAttribute(Qt::WA_Hover, true);
  setFocusPolicy(Qt::StrongFocus);
  connect(this, &QAbstractButton::clicked, this, &CxShadeButton::OnClicked);
}

void CxShadeButton::SetShade(int shadeKind, int granularity, int highlight, int coloring, const QColor& tint,
                             int /*highlight2*/, int greenNoise, int redNoise) {
  (void)shadeKind;  // one kind: the soft horizontal shade
  // The faces are built for the size at this call and keep it, so call again after a resize. Zero
  // sizes count as 1, which keeps the division by w below defined.
  const int w = std::max(1, width());
  const int h = std::max(1, height());
  const int b = m_iBorderInset;

  QList<QRgb> table = ShadePalette(palette().color(QPalette::Dark), palette().color(QPalette::Button),
                                   palette().color(QPalette::Light));
  // The focus images take the table before TintPalette alters it. The dotted focus lines therefore
  // alternate the untinted shadow entries 0 and 1.
  focusRow_ = IndexedImage(std::max(1, w - 2 * b - 1), 1, table);
  focusColumn_ = IndexedImage(1, std::max(1, h - 2 * b), table);
  for (int x = 0; x < focusRow_.width(); ++x) focusRow_.setPixel(x, 0, static_cast<uint>(x & 1));
  for (int y = 0; y < focusColumn_.height(); ++y) focusColumn_.setPixel(0, y, static_cast<uint>(y & 1));

  TintPalette(table, tint, coloring, greenNoise, redNoise);
  normal_ = IndexedImage(w, h, table);
  std::uniform_int_distribution<int> grain(-granularity, granularity);
  for (int x = 0; x < w; ++x) {
    // t runs from 128 at the left edge down to about -127 at the right, and the cube spreads this
    // to roughly ±120 indices around 128. At x = 0 that is 128 + 2097152/16384*120/128 = 248, a
    // light entry; the last column of a 100-pixel face gets about 17.
    const int t = 255 * (w - x) / w - 127;
    const int base = 128 + (t * t * t / 16384 * 120) / 128;
    for (int y = 0; y < h; ++y) {
      // The grain can push the lightest column past the table; keep it inside.
      const int index = std::clamp(base + grain(GrainGenerator()), 0, 255);
      normal_.scanLine(y)[x] = static_cast<uchar>(index);
    }
  }
  // The disabled face keeps the normal table. Hover gets a copy of the tinted table moved
  // `highlight` percent towards the light colour, with blue again divided by 120. Pressed reuses
  // the hover pixels and table.
  disabled_ = normal_.copy();
  hover_ = normal_.copy();
  QList<QRgb> hoverTable = table;
  TintPalette(hoverTable, palette().color(QPalette::Light), highlight, greenNoise, redNoise);
  hover_.setColorTable(hoverTable);
  pressed_ = hover_.copy();
  update();
}

void CxShadeButton::SetTextFont(const QString& face, int height, int weight) {
  // A height of 0 falls back to the widget font's pixel size; a weight of 0 or less means 400, and
  // any weight is kept within 1..1000.
  captionFont_ = MakePixelFont(face.left(31), std::abs(height) > 0 ? std::abs(height) : font().pixelSize());
  captionFont_.setWeight(static_cast<QFont::Weight>(std::clamp(weight > 0 ? weight : 400, 1, 1000)));
  update();
}

void CxShadeButton::SetCheck(bool checked) {
  // A push button never becomes checked; a radio button unchecks its group before setting its own
  // flag.
  const bool value = checked && m_nCheckMode != kPushButton;
  if (value && m_nCheckMode == kRadioButton) ClearCheckFromGroup();
  checked_ = value;
  UpdateToolTip();
  update();
}

void CxShadeButton::SetToolTipText(const QString& normal, const QString& whenChecked) {
  tipNormal_ = normal;
  tipChecked_ = whenChecked;
  UpdateToolTip();
}

void CxShadeButton::UpdateToolTip() {
  setToolTip(checked_ && !tipChecked_.isEmpty() ? tipChecked_ : tipNormal_);
}

void CxShadeButton::ClearCheckFromGroup() {
  QWidget* parent = parentWidget();
  if (parent == nullptr) return;
  // Only direct children of the same parent with the same group number are touched; without a
  // parent nothing is cleared.
  for (CxShadeButton* other : parent->findChildren<CxShadeButton*>(Qt::FindDirectChildrenOnly)) {
    if (other != this && other->group_ == group_ && other->checked_) {
      other->checked_ = false;
      other->UpdateToolTip();
      other->update();
    }
  }
}

void CxShadeButton::OnClicked() {
  // Push buttons ignore clicks here. A radio click only ever checks, so clicking a checked radio
  // keeps it checked.
  if (m_nCheckMode == kCheckBox) {
    SetCheck(!checked_);
  } else if (m_nCheckMode == kRadioButton) {
    SetCheck(true);
  }
}

void CxShadeButton::enterEvent(QEnterEvent* event) {
  hovering_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void CxShadeButton::leaveEvent(QEvent* event) {
  hovering_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void CxShadeButton::DrawCaption(QPainter& painter, const QRect& rect, const QColor& colour,
                                const QString& caption) const {
  painter.setPen(colour);
  painter.drawText(rect, m_nTextFormat, caption);
}

void CxShadeButton::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setFont(captionFont_);
  const QRect client = rect();
  const QPalette& pal = palette();

  // The caption exists in the clear only for this painting.
  QString caption;
  SecureBytes revealed;
  // Mode 1 draws the window text as it is; any other mode treats it as protected and reveals it
  // with m_nKeyOffset.
  if (m_nCaptionMode == 1) {
    caption = text();
  } else {
    revealed = RevealForPainting(text(), m_nKeyOffset);
    caption = Utf16BytesToQString(revealed);
  }

  auto drawFace = [&](const QImage& face, int shift) {
    if (face.isNull()) {
      painter.fillRect(client, pal.color(QPalette::Button));
    } else {
      painter.drawImage(QPoint(shift, shift), face);
    }
  };
  auto drawIcon = [&](const QIcon& icon, int shift) {
    if (icon.isNull()) return;
    const int size = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    icon.paint(&painter, QRect(client.center().x() - size / 2 + shift, client.center().y() - size / 2 + shift,
                               size, size));
  };
  auto frame = [&](const QColor& topLeft, const QColor& bottomRight) {
    painter.setPen(topLeft);
    painter.drawLine(client.topLeft(), client.topRight());
    painter.drawLine(client.topLeft(), client.bottomLeft());
    painter.setPen(bottomRight);
    painter.drawLine(client.bottomLeft(), client.bottomRight());
    painter.drawLine(client.topRight(), client.bottomRight());
  };

  // A checked check or radio button paints as pressed.
  const bool pressed = isDown() || checked_;
  int shift = 0;
  if (!isEnabled()) {
    drawFace(disabled_, 0);
    drawIcon(m_hIcon, 0);
    // Disabled captions are embossed: a light copy one pixel down-right sits under the disabled
    // text colour.
    DrawCaption(painter, client.translated(1, 1), pal.color(QPalette::Light), caption);
    DrawCaption(painter, client, pal.color(QPalette::Disabled, QPalette::WindowText), caption);
  } else if (!pressed) {
    drawFace(hovering_ && !hover_.isNull() ? hover_ : normal_, 0);
    drawIcon(hovering_ && !m_hIconHover.isNull() ? m_hIconHover : m_hIcon, 0);
    if (m_iBorderWidth > 0) {
      if (m_bFlat) {
        if (hovering_) frame(pal.color(QPalette::Light), pal.color(QPalette::Dark));
      } else {
        // A default button gets an extra sunken outer frame, with its raised frame drawn one pixel
        // inside.
        if (default_) qDrawWinButton(&painter, client, pal, true);
        qDrawWinButton(&painter, default_ ? client.adjusted(1, 1, -1, -1) : client, pal, false);
      }
    }
  } else {
    // Pressed face, icon and caption shift by the border width, and the flat frame colours swap to
    // look sunken.
    shift = m_iBorderWidth;
    drawFace(pressed_.isNull() ? normal_ : pressed_, shift);
    drawIcon(m_hIcon, shift);
    if (m_iBorderWidth > 0) {
      if (m_bFlat) {
        frame(pal.color(QPalette::Dark), pal.color(QPalette::Light));
      } else {
        qDrawWinButton(&painter, client, pal, true);
      }
    }
  }

  // The focus lines sit m_iBorderInset pixels inside each edge; the bottom and right positions
  // never move above or left of the inset.
  if (hasFocus() && m_iBorderInset > 0 && !focusRow_.isNull()) {
    const int b = m_iBorderInset;
    painter.drawImage(QPoint(b, b), focusRow_);
    painter.drawImage(QPoint(b, std::max(b, client.height() - b - 1)), focusRow_);
    painter.drawImage(QPoint(b, b), focusColumn_);
    painter.drawImage(QPoint(std::max(b, client.width() - b - 1), b), focusColumn_);
  }

  // The caption is drawn last so it lies over the face, frame and focus lines; disabled buttons
  // already drew theirs.
  if (isEnabled()) DrawCaption(painter, client.translated(shift, shift), m_crTextColor, caption);
  // caption is wiped whether it was revealed or copied from the window text.
  WipeQString(caption);
}

}  // namespace varnok64
