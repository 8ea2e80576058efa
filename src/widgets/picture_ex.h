#pragma once
// CPictureEx: a child window that shows a picture from the resources or from
// memory. A GIF of two or more frames is split into single-frame GIFs, each
// decoded by Qt's image reader, and a worker thread plays them with their
// delays and disposal methods into an off-screen surface that painting
// copies to the window. Anything else is shown still.

#include <QImage>
#include <QRect>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace varnok64 {

class CPictureEx : public QWidget {
  Q_OBJECT

 public:
  struct Frame {
    QImage picture;
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
    int delay = -1;  // hundredths of a second; -1 without a graphic control extension
    int disposal = 0;
  };

  explicit CPictureEx(QWidget* parent = nullptr);
  ~CPictureEx() override;

  // A picture of the resources, ":/<type>/<number>" (resource 207 of type
  // "GIF" is the card-removal animation).
  bool Load(int resource, const QString& type);
  bool Load(const std::uint8_t* block, std::size_t size);
  // Starts showing: the animation on its worker, a still picture at once.
  // False when nothing is loaded.
  bool Draw();
  // Ends the animation; the worker can no longer touch the surface afterwards.
  void Stop();
  void UnLoad();

  bool IsGIF() const { return isGif_; }
  bool IsAnimatedGIF() const { return frames_.size() >= 2; }
  bool IsPlaying() const;
  bool IsReady() const { return surface_ != nullptr; }
  QSize GetSize() const { return size_; }
  const std::vector<Frame>& Frames() const { return frames_; }
  QColor BkColor() const { return background_; }
  // Part of the picture to show; empty shows the whole picture.
  void SetPaintRect(const QRect& rect) {
    displayRect_ = rect;
    update();
  }

  // A copy of the off-screen surface (null when not ready).
  QImage Surface() const;

  // The worker's two steps, public so that tests can play frames without it:
  // draw the current frame (returns its wait in milliseconds), then dispose of
  // it and move on to the next one.
  int RenderCurrentFrame();
  void DisposeAndAdvance();
  std::size_t CurrentFrame() const;

  struct Shared;  // surface and playing state shared with the worker

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool LoadStill(const QByteArray& bytes, QSize size);
  void PrepareSurface();

  bool isGif_ = false;
  QSize size_;
  QColor background_;
  QRect displayRect_;
  std::vector<Frame> frames_;
  QImage still_;
  std::shared_ptr<Shared> surface_;
  struct Run;
  std::shared_ptr<Run> run_;
  std::thread worker_;
};

}  // namespace varnok64
