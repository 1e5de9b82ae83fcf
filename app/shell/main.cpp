#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Corvinelle");
    QApplication::setOrganizationName("Corvinelle");

    QMainWindow window;
    window.setWindowTitle("Corvinelle");
    window.resize(1280, 800);
    window.show();
    return QApplication::exec();
}
