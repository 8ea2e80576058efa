#pragma once
// CXColorStatic: a static text with its own text colour, background colour,
// font and optional icon.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>
#include <QWidget>

#include "widgets/static_style.h"

namespace varnok64 {

class CXColorStatic : public QWidget {
  Q_OBJECT

 public:
  explicit CXColorStatic(QWidget* parent = nullptr, unsigned style = kStaticLeft);

  // The window text.
  void setText(const QString& text);
  QString text() const { return text_; }

  unsigned Style() const { return style_; }
  void SetStyle(unsigned style);

  // Replaces the background colour and redraws at once.
  void SetBkColor(const QColor& colour);
  QColor BkColor() const { return background_; }
  // Turns bold on (the argument is not consulted, as the dialogs expect).
  void SetBold(bool on = true);
  // Font by face and points: from the current font when face is empty, else
  // a blank description with the face (at most 31 characters).
  void SetFont(const QString& face, int points, bool redraw = true);
  // Font by description: weight 700 when bold is on, else 400.
  void SetFont(const QFont& description, bool redraw = true);
  QFont Font() const { return font_; }

  // Members the owning dialog sets directly.
  QColor m_crTextColor;
  int m_nLeftMargin = 0;
  int m_nTopMargin = 0;
  QIcon m_hIcon;

  // The text flags used for drawing (Qt alignment and wrap flags).
  int TextFlags() const { return StaticTextFlags(style_); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  unsigned style_;
  QColor background_;
  bool bold_ = false;
  QFont font_;
};

}  // namespace varnok64
