#include <QApplication>
#include <QDir>

#include "main/main_window.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvelle"));

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    const QString dataFolder = QDir(QApplication::applicationDirPath()).filePath(QStringLiteral("data"));

    orvelle::runner::MainWindow window(arguments, dataFolder);
    window.resize(1280, 800);
    window.show();
    return QApplication::exec();
}
