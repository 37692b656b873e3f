#include "app/uResText.h"

#include "settings/uLanguageRes.h"

#include <QLabel>
#include <QPointer>

namespace {

// Runs its function after every translation while it lives; a child of the object it serves.
class TTranslationBinding : public QObject
{
public:
    TTranslationBinding(QObject *AOwner, std::function<void()> AApply) : QObject(AOwner), FApply(std::move(AApply))
    {
        // A translation tells the listeners it had when it began: one that went in the meantime
        // must not run.
        FiListener = Localizer().AddTranslationListener([self = QPointer<TTranslationBinding>(this)] {
            if (self)
                self->FApply();
        });
    }
    ~TTranslationBinding() override { Localizer().RemoveTranslationListener(FiListener); }

private:
    std::function<void()> FApply;
    int FiListener;
};

const QString LiveTextBinding = QStringLiteral("LiveTextBinding");

QObject *Bind(QObject *AOwner, std::function<void()> AApply)
{
    AApply();
    return new TTranslationBinding(AOwner, std::move(AApply));
}

} // namespace

void KeepTranslated(QObject *AOwner, std::function<void()> AApply)
{
    Bind(AOwner, std::move(AApply));
}

void SetLiveText(QLabel *ALabel, std::function<QString()> AText)
{
    delete ALabel->findChild<QObject *>(LiveTextBinding, Qt::FindDirectChildrenOnly);
    if (!AText) {
        ALabel->clear();
        ALabel->setToolTip(QString());
        return;
    }
    // A text longer than the label's room shows whole in its hint.
    Bind(ALabel, [ALabel, AText] {
        ALabel->setText(AText());
        ALabel->setToolTip(ALabel->text());
    })->setObjectName(LiveTextBinding);
}
