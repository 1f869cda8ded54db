// Pictures of the library's windows, drawn off screen: koral-screenshots FOLDER

#include "base/languagedispatcher.h"
#include "framework/tf_consult_form5.h"
#include "framework/tf_print_form5.h"
#include "framework/tnumedit.h"
#include "search/tf_pesquisaglobal.h"
#include "search/tf_pesquisaglobal2.h"
#include "search/tf_pesquisaglobal5.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTextStream>
#include <QVBoxLayout>

#include <memory>

namespace {

bool save(QWidget *window, const QDir &folder, const QString &name, bool show = true)
{
    // A window whose show handler reads the database is drawn without being shown.
    if (show)
        window->show();
    QApplication::processEvents();
    const QString path = folder.filePath(name + QStringLiteral(".png"));
    const bool saved = window->grab().save(path);
    QTextStream(stdout) << (saved ? "saved " : "FAILED ") << path << '\n';
    window->hide();
    return saved;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QDir folder(app.arguments().value(1, QStringLiteral("screenshots")));
    if (!QDir().mkpath(folder.path()))
        return 1;
    koral::LanguageDispatcher languages;
    koral::LanguageDispatcher::setCurrent(&languages);
    bool ok = true;

    {
        std::unique_ptr<koral::TF_Global_Form5> form(koral::createForm<koral::TF_Global_Form5>());
        ok &= save(form.get(), folder, QStringLiteral("TF_Global_Form5"));
    }
    {
        std::unique_ptr<koral::TF_Single_Form5> form(koral::createForm<koral::TF_Single_Form5>());
        ok &= save(form.get(), folder, QStringLiteral("TF_Single_Form5"));
    }
    {
        std::unique_ptr<koral::TF_Consult_Form5> form(koral::createForm<koral::TF_Consult_Form5>());
        ok &= save(form.get(), folder, QStringLiteral("TF_Consult_Form5"));
    }
    for (int language : { 1, 2, 3 }) {
        languages.setActiveLanguage(language);
        std::unique_ptr<koral::TF_Print_Form5> form(koral::createForm<koral::TF_Print_Form5>());
        ok &= save(form.get(), folder, QStringLiteral("TF_Print_Form5_%1").arg(language));
    }
    {
        // The search dialogs as they open, before any statement fills their grid.
        std::unique_ptr<koral::TF_PesquisaGlobal> first(
            koral::createForm<koral::TF_PesquisaGlobal>());
        ok &= save(first.get(), folder, QStringLiteral("TF_PesquisaGlobal"), false);
        std::unique_ptr<koral::TF_PesquisaGlobal2> second(
            koral::createForm<koral::TF_PesquisaGlobal2>());
        ok &= save(second.get(), folder, QStringLiteral("TF_PesquisaGlobal2"));
        std::unique_ptr<koral::TF_PesquisaGlobal5> fifth(
            koral::createForm<koral::TF_PesquisaGlobal5>());
        ok &= save(fifth.get(), folder, QStringLiteral("TF_PesquisaGlobal5"));
    }
    {
        // The numeric edit shows the plain number while focused and the formatted one when not.
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *number = new koral::TNumEdit(&window);
        auto *other = new QLineEdit(&window);
        layout->addWidget(number);
        layout->addWidget(other);
        number->setValue(1234567.5);
        window.resize(220, 70);
        window.show();
        other->setFocus();
        ok &= save(&window, folder, QStringLiteral("TNumEdit_unfocused"));
        window.show();
        number->setFocus();
        ok &= save(&window, folder, QStringLiteral("TNumEdit_focused"));
    }
    return ok ? 0 : 1;
}
