/*
 * Shows a still picture, or plays a GIF of two or more frames, in a widget. Load splits a GIF with
 * SplitGif and decodes each piece with Qt, or decodes other data once as a still. PrepareSurface
 * then makes a new off-screen image held in a shared pointer. Draw either paints the still onto
 * that surface or starts a worker that renders the current frame, waits for its delay and disposes
 * of it, in a loop. paintEvent copies the surface under the same mutex. Stop runs from Draw,
 * UnLoad and the destructor before their state is replaced.
 */
#include "widgets/picture_ex.h"

#include <QFile>
#include <QPainter>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "widgets/gif_frames.h"

namespace varnok64 {

// The off-screen surface, the frames and the play position. The worker and
// the window's thread reach them only under `mutex`.
struct CPictureEx::Shared {
  mutable std::mutex mutex;
  QImage image;
  QColor background;
  std::vector<Frame> frames;
  // Index into frames; DisposeLocked wraps it back to 0, so it stays below frames.size().
  std::size_t current = 0;
  QImage saved;  // the part under a frame with disposal 3
};

// One play of the animation. Stop sets `exit` under `mutex`; from then on the
// worker neither draws nor touches the window, and a worker that outlives
// Stop's wait keeps the surface alive through its own reference.
struct CPictureEx::Run {
  std::mutex mutex;
  std::condition_variable wake;
  // Set by Stop to end the loop; finished is set by the worker as it leaves.
  bool exit = false;
  bool finished = false;
};

namespace {

// How long Stop waits for the worker to finish before detaching it.
constexpr auto kStopWait = std::chrono::milliseconds(5000);

int RenderFrameLocked(CPictureEx::Shared& s) {
  // Returns 100 ms so that, with nothing to draw, the worker still waits instead of looping
  // without pause.
  if (s.frames.empty() || s.image.isNull()) return 100;
  const CPictureEx::Frame& frame = s.frames[s.current];
  const QRect area(frame.left, frame.top, frame.width, frame.height);
  // Disposal 3 restores the earlier pixels, so the area is copied before the frame is drawn over
  // it.
  if (frame.disposal == 3) s.saved = s.image.copy(area);
  QPainter painter(&s.image);
  if (frame.picture.size() == area.size() || frame.picture.size() != s.image.size()) {
    painter.drawImage(area, frame.picture);
  } else {
    // Qt decodes a frame onto its logical screen; take the frame's part of it.
    painter.drawImage(area, frame.picture, area);
  }
  return GifFrameDelayMs(frame.delay);
}

void DisposeLocked(CPictureEx::Shared& s) {
  if (s.frames.empty() || s.image.isNull()) return;
  const CPictureEx::Frame& frame = s.frames[s.current];
  const QRect area(frame.left, frame.top, frame.width, frame.height);
  QPainter painter(&s.image);
  if (frame.disposal == 2) {
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(area, s.background);
  } else if (frame.disposal == 3 && !s.saved.isNull()) {
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(area.topLeft(), s.saved);
  }
  s.saved = QImage();
  // After the last frame the index wraps to 0 and the whole surface is cleared to the background,
  // so each loop starts from an empty canvas.
  if (++s.current >= s.frames.size()) {
    s.current = 0;
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(s.image.rect(), s.background);
  }
}

}  // namespace

CPictureEx::CPictureEx(QWidget* parent) : QWidget(parent) {}

CPictureEx::~CPictureEx() { Stop(); }

bool CPictureEx::Load(int resource, const QString& type) {
  // For example, type "GIF" and resource 207 open ":/GIF/207".
  QFile file(QStringLiteral(":/%1/%2").arg(type).arg(resource));
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = file.readAll();
  return Load(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
              static_cast<std::size_t>(bytes.size()));
}

bool CPictureEx::Load(const std::uint8_t* block, std::size_t size) {
  // The earlier picture and its worker go first, so a failed load leaves nothing loaded.
  UnLoad();
  if (block == nullptr || size == 0) return false;
  const std::span<const std::uint8_t> bytes(block, size);
  const QByteArray copy(reinterpret_cast<const char*>(block), static_cast<qsizetype>(size));
  const GifLayout layout = SplitGif(bytes);
  isGif_ = layout.isGif;
  if (!isGif_) return LoadStill(copy, QSize());
  if (layout.frameCount == 0) return false;
  // A one-frame GIF is decoded whole but sized to the logical screen from its header.
  if (layout.frameCount == 1) return LoadStill(copy, QSize(layout.width, layout.height));

  for (const GifFrame& part : layout.frames) {
    Frame frame;
    frame.picture = QImage::fromData(part.gif.data(), static_cast<int>(part.gif.size()), "GIF");
    // A piece that Qt cannot decode is dropped, and the remaining frames still play.
    if (frame.picture.isNull()) continue;
    frame.picture = frame.picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    frame.left = part.left;
    frame.top = part.top;
    frame.width = part.width;
    frame.height = part.height;
    frame.delay = part.delay;
    frame.disposal = part.disposal;
    frames_.push_back(std::move(frame));
  }
  if (frames_.empty()) return false;
  size_ = QSize(layout.width, layout.height);
  PrepareSurface();
  return true;
}

bool CPictureEx::LoadStill(const QByteArray& bytes, QSize size) {
  still_ = QImage::fromData(bytes);
  if (still_.isNull()) return false;
  // An invalid or empty size (a non-GIF, or a zero screen in the header) falls back to the decoded
  // image's size.
  size_ = size.isValid() && !size.isEmpty() ? size : still_.size();
  PrepareSurface();
  return true;
}

void CPictureEx::PrepareSurface() {
  resize(size_);
  // Disposal and loop clearing use the palette's Button colour, while the surface starts filled
  // with the Window colour.
  background_ = palette().color(QPalette::Button);
  auto shared = std::make_shared<Shared>();
  shared->image = QImage(size_, QImage::Format_ARGB32_Premultiplied);
  shared->image.fill(palette().color(QPalette::Window));
  shared->background = background_;
  // The vector is copied into Shared, so the worker reads frames only from there and never from
  // the widget's members.
  shared->frames = frames_;
  // Each load makes a new Shared, so a worker detached from an earlier play keeps only its old one
  // alive.
  surface_ = std::move(shared);
}

bool CPictureEx::Draw() {
  if (!surface_) return false;
  if (frames_.size() < 2) {
    {
      std::lock_guard lock(surface_->mutex);
      QPainter painter(&surface_->image);
      painter.drawImage(QRect(QPoint(0, 0), size_), still_);
    }
    update();
    return true;
  }
  // A new play always starts with a fresh Run; the frame index in Shared is left where it was.
  Stop();
  auto run = std::make_shared<Run>();
  run_ = run;
  auto shared = surface_;
  CPictureEx* window = this;
  // The captured shared pointers keep Run and Shared alive for as long as the worker runs, even
  // after a detach.
  worker_ = std::thread([run, shared, window] {
    while (true) {
      int wait = 0;
      {
        // The run lock stays held through rendering and the update request, so Stop cannot set
        // exit in between.
        std::lock_guard runLock(run->mutex);
        if (run->exit) break;
        std::lock_guard surfaceLock(shared->mutex);
        wait = RenderFrameLocked(*shared);
        // Safe: Stop sets exit under run->mutex before the window goes away.
        QMetaObject::invokeMethod(window, "update", Qt::QueuedConnection);
      }
      std::unique_lock runLock(run->mutex);
      // The predicate makes wait_for return true when exit was set during the delay, and the loop
      // ends without disposing; a timeout goes on to dispose and advance.
      if (run->wake.wait_for(runLock, std::chrono::milliseconds(wait), [&] { return run->exit; })) break;
      std::lock_guard surfaceLock(shared->mutex);
      DisposeLocked(*shared);
    }
    std::lock_guard runLock(run->mutex);
    // Stop's wait looks for this flag.
    run->finished = true;
    run->wake.notify_all();
  });
  return true;
}

void CPictureEx::Stop() {
  if (!run_) return;
  std::unique_lock lock(run_->mutex);
  run_->exit = true;
  run_->wake.notify_all();
  // notify_all wakes the worker from its frame delay; the wait then gives it up to kStopWait to
  // finish.
  const bool ended = run_->wake.wait_for(lock, kStopWait, [&] { return run_->finished; });
  lock.unlock();
  if (worker_.joinable()) {
    if (ended) {
      worker_.join();
    } else {
      // It can no longer draw (exit is set) and holds its own reference to the surface.
      worker_.detach();
    }
  }
  // With run_ reset, IsPlaying returns false.
  run_.reset();
}

void CPictureEx::UnLoad() {
  Stop();
  frames_.clear();
  still_ = QImage();
  surface_.reset();
  size_ = QSize();
  isGif_ = false;
}

bool CPictureEx::IsPlaying() const { return run_ != nullptr; }

QImage CPictureEx::Surface() const {
  if (!surface_) return {};
  std::lock_guard lock(surface_->mutex);
  // A copy taken under the lock, so the caller's image does not change while the worker draws.
  return surface_->image.copy();
}

int CPictureEx::RenderCurrentFrame() {
  if (!surface_) return 0;
  std::lock_guard lock(surface_->mutex);
  const int wait = RenderFrameLocked(*surface_);
  // update() only schedules a repaint, so calling it while the surface lock is held does not run
  // paintEvent here.
  update();
  return wait;
}

void CPictureEx::DisposeAndAdvance() {
  if (!surface_) return;
  std::lock_guard lock(surface_->mutex);
  DisposeLocked(*surface_);
}

std::size_t CPictureEx::CurrentFrame() const {
  if (!surface_) return 0;
  std::lock_guard lock(surface_->mutex);
  return surface_->current;
}

void CPictureEx::paintEvent(QPaintEvent* /*event*/) {
  if (!surface_) return;
  QPainter painter(this);
  std::lock_guard lock(surface_->mutex);
  // The chosen part is drawn at the widget's top-left without scaling.
  const QRect source = displayRect_.isEmpty() ? surface_->image.rect() : displayRect_;
  painter.drawImage(QPoint(0, 0), surface_->image, source);
}

}  // namespace varnok64
