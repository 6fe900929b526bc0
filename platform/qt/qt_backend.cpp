#include "platform/qt/qt_backend.h"

#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QEventLoop>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if BONUS_WITH_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

#include "platform/core/dispatch.h"
#include "platform/os/executable.h"
#include "platform/os/process.h"
#include "platform/qt/qt_accessible.h"
#include "platform/qt/qt_session.h"
#include "platform/qt/x11_density.h"

namespace {

QFont ToQFont(const TFont& font) {
  // The classic bitmap fonts do not exist here; the system's sans-serif face stands in.
  QFont f(font.Name == "MS Sans Serif" || font.Name.empty() ? QString("Sans")
                                                            : QString::fromStdString(font.Name));
  f.setPixelSize(std::max(1, font.Height < 0 ? -font.Height : font.Height));
  f.setBold(font.Style & fsBold);
  f.setItalic(font.Style & fsItalic);
  f.setUnderline(font.Style & fsUnderline);
  f.setStrikeOut(font.Style & fsStrikeOut);
  return f;
}

// Our surfaces are 0xFFRRGGBB rows: exactly QImage's RGB32 layout, so Qt paints into them and
// shows them without conversion.
QImage WrapSurface(const TSurface& s) {
  return QImage(reinterpret_cast<uchar*>(s.Pixels), s.Width, s.Height,
                static_cast<qsizetype>(s.Stride * sizeof(TPixel)), QImage::Format_RGB32);
}

TShiftState ShiftOf(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons) {
  TShiftState s = 0;
  if (mods & Qt::ShiftModifier) s |= ssShift;
  if (mods & Qt::AltModifier) s |= ssAlt;
  if (mods & Qt::ControlModifier) s |= ssCtrl;
  if (buttons & Qt::LeftButton) s |= ssLeft;
  if (buttons & Qt::RightButton) s |= ssRight;
  if (buttons & Qt::MiddleButton) s |= ssMiddle;
  return s;
}

bool ButtonOf(Qt::MouseButton b, TMouseButton& out) {
  switch (b) {
    case Qt::LeftButton:
      out = TMouseButton::mbLeft;
      return true;
    case Qt::RightButton:
      out = TMouseButton::mbRight;
      return true;
    case Qt::MiddleButton:
      out = TMouseButton::mbMiddle;
      return true;
    default:
      return false;
  }
}

class TQtWindow : public QWidget, public INativeWindow {
 public:
  TQtWindow(INativeWindowClient& client, const TWindowParams& params) : client_(client) {
    Qt::WindowFlags flags = Qt::Window;
    if (params.BorderStyle == bsToolWindow || params.BorderStyle == bsSizeToolWin) {
      // A tool window keeps only the close box.
      flags = Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    } else if (params.BorderStyle == bsNone) {
      flags |= Qt::FramelessWindowHint;
    }
    setWindowFlags(flags);
    fixedSize_ = params.BorderStyle != bsSizeable && params.BorderStyle != bsSizeToolWin;
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    SetCaption(params.Caption);
    SetClientSize(params.ClientSize);
  }

  void SetCaption(const std::string& caption) override {
    setWindowTitle(QString::fromStdString(caption));
  }
  void SetClientSize(TSize size) override {
    clientSize_ = QSize(size.Width, size.Height);
    if (fixedSize_)
      setFixedSize(size.Width, size.Height);
    else
      resize(size.Width, size.Height);
  }
  void Show(bool centre) override {
    if (centre) PlaceClient(CentredClient({}));  // a first guess without a frame
    show();
    if (centre) {
      framedPlacement_ = false;
      CentreTick(kCentringTicks);
    }
  }
  void Hide() override { hide(); }
  bool Visible() const override { return isVisible(); }
  INativeWindowClient& Client() const { return client_; }
  void Present(const TRect& rect) override {
    const QRect r(rect.Left, rect.Top, rect.Width(), rect.Height());
    if (QThread::currentThread() == thread()) {
      update(r);
    } else {
      // Workers never touch the widget; the update is queued to its thread.
      QMetaObject::invokeMethod(
          this, [this, r] { update(r); }, Qt::QueuedConnection);
    }
  }
  TPoint CursorPos() const override {
    const QPoint p = mapFromGlobal(QCursor::pos());
    return {p.x(), p.y()};
  }
  // Qt grabs the mouse for the widget between press and release by itself.
  void SetMouseCapture(bool) override {}
  TRect FrameRect() const override {
    const QRect f = frameGeometry();
    return TRect::FromSize(f.x(), f.y(), f.width(), f.height());
  }
  // Qt delivers no mouse or key events to a disabled widget; a close request from the window
  // manager still comes, and the client ignores it.
  void SetEnabled(bool enabled) override { setEnabled(enabled); }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    TBitmap& buffer = client_.BackBuffer();
    TCanvasLock lock(buffer.Canvas());
    const QImage image = WrapSurface(buffer.Surface());
    painter.drawImage(event->rect(), image, event->rect());
  }
  void mousePressEvent(QMouseEvent* e) override { Press(e, 0); }
  void mouseDoubleClickEvent(QMouseEvent* e) override { Press(e, ssDouble); }
  void mouseMoveEvent(QMouseEvent* e) override {
    const QPoint p = e->position().toPoint();
    client_.NativeMouseMove(ShiftOf(e->modifiers(), e->buttons()), p.x(), p.y());
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    TMouseButton b;
    if (!ButtonOf(e->button(), b)) return;
    const QPoint p = e->position().toPoint();
    client_.NativeMouseUp(b, ShiftOf(e->modifiers(), e->buttons()), p.x(), p.y());
  }
  void keyPressEvent(QKeyEvent* e) override {
    client_.NativeKeyDown(static_cast<uint16_t>(e->key()), ShiftOf(e->modifiers(), {}));
  }
  void closeEvent(QCloseEvent* e) override {
    // The toolkit decides: the main form's close terminates the loop, and the window stays
    // until then.
    e->ignore();
    client_.NativeCloseRequest();
  }
  void changeEvent(QEvent* e) override {
    if (e->type() == QEvent::ActivationChange) client_.NativeActivate(isActiveWindow());
    QWidget::changeEvent(e);
  }

 private:
  void Press(QMouseEvent* e, TShiftState extra) {
    TMouseButton b;
    if (!ButtonOf(e->button(), b)) return;
    const QPoint p = e->position().toPoint();
    client_.NativeMouseDown(b, ShiftOf(e->modifiers(), e->buttons()) | extra, p.x(), p.y());
  }
  QRect ScreenGeometry() const {
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    return s ? s->geometry() : QRect(0, 0, 1024, 768);
  }
  // Centring under a window manager, whose frame is known only some time after show(). Every
  // tick looks at the frame extents the window system reports; once they are known, the client
  // area is placed so that the whole framed window is centred. Later ticks check where the
  // window manager actually put it and place it again if it landed elsewhere: Qt's ideas of the
  // frame and of the window's gravity lag the window manager's, and a request that crosses its
  // taking over of the window can land off by the frame. Sizes are the ones we asked for: in the
  // meantime the widget's own geometry can briefly read 1 x 1.
  static constexpr int kCentringTicks = 100;
  static constexpr int kCentringTickMs = 10;
  static constexpr int kTicksBetweenChecks = 5;
  void CentreTick(int ticksLeft) {
    QWindow* window = windowHandle();
    const QMargins frame = window ? window->frameMargins() : QMargins();
    if (!frame.isNull()) {
      const QPoint target = CentredClient(frame);
      if (!framedPlacement_ ||
          (ticksLeft % kTicksBetweenChecks == 0 && window->position() != target)) {
        PlaceClient(target);
        framedPlacement_ = true;
      }
    } else if (ticksLeft == 0) {
      PlaceClient(CentredClient(frame));  // no frame came: nothing more to centre by
    }
    if (ticksLeft == 0) return;
    QPointer<TQtWindow> self(this);
    QTimer::singleShot(kCentringTickMs, this, [self, ticksLeft] {
      if (self) self->CentreTick(ticksLeft - 1);
    });
  }
  // Where the client area goes for the whole window to be centred: (screen - window) / 2,
  // remainders dropped, plus the frame's left and top.
  QPoint CentredClient(const QMargins& frame) const {
    const QRect screen = ScreenGeometry();
    const QSize outer = clientSize_.grownBy(frame);
    return {screen.x() + (screen.width() - outer.width()) / 2 + frame.left(),
            screen.y() + (screen.height() - outer.height()) / 2 + frame.top()};
  }
  // The client area is placed itself, not the frame: a frame position handed to Qt can land on
  // the client while Qt does not know the frame yet.
  void PlaceClient(QPoint client) {
    if (QWindow* window = windowHandle())
      window->setGeometry(QRect(client, clientSize_));
    else
      move(client);
  }

  INativeWindowClient& client_;
  bool fixedSize_ = true;
  QSize clientSize_;
  bool framedPlacement_ = false;
};

// Assistive technologies reach our windows' controls through the toolkit (qt_accessible.h).
QAccessibleInterface* AccessibleFactory(const QString&, QObject* object) {
  if (auto* window = dynamic_cast<TQtWindow*>(object))
    return CreateWindowAccessible(window, window->Client());
  return nullptr;
}

// Environment variables set or removed for a scope, then restored.
class TScopedEnvironment {
 public:
  TScopedEnvironment() = default;
  TScopedEnvironment(const TScopedEnvironment&) = delete;
  TScopedEnvironment& operator=(const TScopedEnvironment&) = delete;
  ~TScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) Put(it->first, it->second);
  }
  // A null value removes the variable.
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    Put(name, value ? std::optional<std::string>(value) : std::nullopt);
  }

 private:
  static void Put(const char* name, const std::optional<std::string>& value) {
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// The density the desktop asks for. Qt's scaling is off, so on platforms other than X11 (the
// offscreen one among them) the screen's logical density is what the platform reports.
int32_t DesktopDensity() {
#if BONUS_WITH_XCB && QT_CONFIG(xcb)
  // The offscreen platform answers to the X11 interface too, without a connection.
  const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (QGuiApplication::platformName() == QLatin1String("xcb") && x11 && x11->connection())
    return X11DesktopDensity(x11->connection());
#endif
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return kDefaultDensity;
  const double dpi = screen->logicalDotsPerInch();
  return static_cast<int32_t>(std::lround(std::clamp<double>(dpi, kMinDensity, kMaxDensity)));
}

}  // namespace

struct TQtBackend::TState {
  // QApplication keeps references to its argc and argv for its whole life.
  std::string programName = ExecutablePath().filename().string();
  int argc = 1;
  char* argv[2] = {programName.data(), nullptr};
  std::unique_ptr<QApplication> app;
  int32_t density = kDefaultDensity;
  std::map<TTimerId, std::unique_ptr<QTimer>> timers;
  TTimerId nextTimer = 1;
  bool quitRequested = false;
  // Nested waits under way: Qt's exit would end the nested loops too, so a quit waits for them.
  int waits = 0;
};

TQtBackend::TQtBackend() : state_(std::make_unique<TState>()) {
  RequireQtDisplay();
  QuietQtSetupNotices();
  if (state_->programName.empty()) state_->programName = "bonus";
  state_->argv[0] = state_->programName.data();
  // The window's first text measurement (the density rule, before the window shows) needs the
  // system's fonts; fontconfig loads its configuration and caches on a thread of its own while
  // Qt connects to the display, so the window shows sooner.
  std::thread fonts;
#if BONUS_WITH_FONTCONFIG
  try {
    fonts = std::thread([] { FcInit(); });
  } catch (const std::system_error&) {
    // No thread: Qt loads them when they are first needed.
  }
#endif
  {
    // Device pixels 1:1: the toolkit scales fonts and layout to the desktop's density itself,
    // so Qt must not scale on top. The scale factors a desktop may set for Qt programs apply
    // even with Qt's high-DPI scaling off, so they go too. Qt reads these once, while
    // QApplication is made; afterwards the programs we start get the user's settings back.
    TScopedEnvironment qtSettings;
    qtSettings.Set("QT_ENABLE_HIGHDPI_SCALING", "0");
    qtSettings.Set("QT_SCALE_FACTOR", nullptr);
    qtSettings.Set("QT_SCREEN_SCALE_FACTORS", nullptr);
    state_->app = std::make_unique<QApplication>(state_->argc, state_->argv);
  }
  if (fonts.joinable()) fonts.join();
  state_->density = DesktopDensity();
  // The toolkit's main-window rule ends the loop, not Qt's last-window rule (a lone tool window
  // or a closing message box would otherwise end it).
  QApplication::setQuitOnLastWindowClosed(false);
  QAccessible::installFactory(AccessibleFactory);
  SetUIThread();
  SetUIThreadWakeUp([app = state_->app.get()] {
    QMetaObject::invokeMethod(
        app, [] { RunPendingUITasks(); }, Qt::QueuedConnection);
  });
  SetTextRenderer(this);
}

TQtBackend::~TQtBackend() {
  QAccessible::removeFactory(AccessibleFactory);
  SetTextRenderer(nullptr);
  SetUIThreadWakeUp(nullptr);
  state_->timers.clear();
}

std::unique_ptr<INativeWindow> TQtBackend::CreateNativeWindow(INativeWindowClient& client,
                                                              const TWindowParams& params) {
  auto window = std::make_unique<TQtWindow>(client, params);
  window->winId();  // the system window exists at once, still hidden
  return window;
}

void TQtBackend::RunLoop() {
  state_->quitRequested = false;
  // Tasks posted before the loop started run first; one of them may already quit, and Qt
  // ignores exit() before exec().
  RunPendingUITasks();
  if (!state_->quitRequested) QApplication::exec();
}

void TQtBackend::Quit() {
  state_->quitRequested = true;
  if (state_->waits == 0) QApplication::exit(0);
}

void TQtBackend::ProcessEvents() {
  QApplication::processEvents();
}

int TQtBackend::MessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
  QMessageBox box;
  switch (flags & kMessageBoxIconMask) {
    case mbfIconStop:
      box.setIcon(QMessageBox::Critical);
      break;
    case mbfIconQuestion:
      box.setIcon(QMessageBox::Question);
      break;
    case mbfIconWarning:
      box.setIcon(QMessageBox::Warning);
      break;
    case mbfIconInformation:
      box.setIcon(QMessageBox::Information);
      break;
    default:
      break;
  }
  box.setWindowTitle(QString::fromStdString(caption));
  box.setText(QString::fromStdString(text));
  box.setStandardButtons((flags & kMessageBoxButtonsMask) == mbfOkCancel
                             ? QMessageBox::Ok | QMessageBox::Cancel
                             : QMessageBox::Ok);
  if (flags & mbfTaskModal) box.setWindowModality(Qt::ApplicationModal);
  return box.exec() == QMessageBox::Cancel ? kMessageBoxCancel : kMessageBoxOk;
}

TScreenMetrics TQtBackend::Screen() const {
  TScreenMetrics metrics;
  metrics.PixelsPerInch = state_->density;
  if (const QScreen* s = QGuiApplication::primaryScreen()) {
    metrics.Width = s->geometry().width();
    metrics.Height = s->geometry().height();
  }
  return metrics;
}

TTimerId TQtBackend::StartTimer(uint32_t intervalMs, std::function<void()> tick) {
  const TTimerId id = state_->nextTimer++;
  auto timer = std::make_unique<QTimer>();
  timer->setInterval(static_cast<int>(intervalMs));
  QObject::connect(timer.get(), &QTimer::timeout, std::move(tick));
  timer->start();
  state_->timers[id] = std::move(timer);
  return id;
}

void TQtBackend::StopTimer(TTimerId id) {
  // A tick may stop its own timer: the QTimer is deleted once the tick has returned.
  if (const auto it = state_->timers.find(id); it != state_->timers.end()) {
    it->second->stop();
    it->second.release()->deleteLater();
    state_->timers.erase(it);
  }
}

bool TQtBackend::WaitForProcess(const TProcessHandle& process) {
  // A watcher thread waits for the child and then ends the nested loop, which meanwhile handles
  // everything the main loop would. The handle is the watcher's alone until it is joined.
  QEventLoop loop;
  bool ended = false;
  std::thread watcher;
  try {
    watcher = std::thread([&] {
      ended = ::WaitForProcess(process);
      QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
  } catch (const std::system_error&) {
    return ::WaitForProcess(process);  // no thread to be had: wait the plain way
  }
  ++state_->waits;
  loop.exec();
  watcher.join();
  if (--state_->waits == 0 && state_->quitRequested) QApplication::exit(0);
  return ended;
}

void TQtBackend::SetWaitCursor(bool wait) {
  // The application's override cursor shows over every window, disabled ones included.
  if (wait)
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  else
    QApplication::restoreOverrideCursor();
}

TSize TQtBackend::Measure(const TFont& font, std::string_view text) {
  const QFontMetrics metrics(ToQFont(font));
  return {metrics.horizontalAdvance(QString::fromUtf8(text.data(), text.size())), metrics.height()};
}

void TQtBackend::Draw(TDeviceContext& dc, int32_t x, int32_t y, const TFont& font, TColor color,
                      std::string_view text) {
  QImage image = WrapSurface(dc.Surface());
  QPainter painter(&image);
  const TRect clip = dc.Clip();
  painter.setClipRect(QRect(clip.Left, clip.Top, clip.Width(), clip.Height()));
  const QFont qfont = ToQFont(font);
  painter.setFont(qfont);
  const TColor rgb = ColorToRGB(color);
  painter.setPen(QColor(RedOf(rgb), GreenOf(rgb), BlueOf(rgb)));
  const TPoint origin = dc.Origin();
  painter.drawText(origin.X + x, origin.Y + y + QFontMetrics(qfont).ascent(),
                   QString::fromUtf8(text.data(), text.size()));
}

std::unique_ptr<IBackend> CreatePlatformBackend() {
  return std::make_unique<TQtBackend>();
}
