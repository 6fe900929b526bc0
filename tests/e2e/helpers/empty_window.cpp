// The yardstick for the offer program's start-up (bench/window_startup.py): an empty Qt tool
// window of the offer window's client size, 397 x 295, shown centred, until the program is
// ended. Its class on X11 is the program's file name, as the offer program's is.
#include <QApplication>
#include <QScreen>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window(nullptr, Qt::Tool);
  window.setWindowTitle("empty");
  window.setFixedSize(397, 295);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  window.move((screen.width() - 397) / 2, (screen.height() - 295) / 2);
  window.show();
  return QApplication::exec();
}
