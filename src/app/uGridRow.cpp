#include "app/uGridRow.h"

#include "app/uGridEditors.h"
#include "model/uParam.h"

#include <QButtonGroup>
#include <QSignalBlocker>

// ---- TGridEditor ----

TGridEditor::TGridEditor(TGridRow *ARow, int AiIndex) : FRow(ARow), FiIndex(AiIndex) {}

TOdrParam *TGridEditor::Param() const
{
    return FParamLife.expired() ? nullptr : FParam;
}

bool TGridEditor::bHasValue() const
{
    const TOdrParam *param = Param();
    return param && (FKind != ekNone || param->iCurrent() != -1);
}

QString TGridEditor::sValue() const
{
    return bHasValue() ? Param()->sParamValue() : QString();
}

void TGridEditor::SetValue(const QString &AsValue)
{
    if (TOdrParam *param = Param())
        param->EnterValue(AsValue);
    ShowValue();
}

void TGridEditor::ClearValue()
{
    if (TOdrParam *param = Param())
        param->SetiCurrent(-1);
    ShowValue();
}

void TGridEditor::ShowValue()
{
    if (!FEditWidget)
        return;
    const QSignalBlocker block(FEditWidget);
    const QString value = sValue();
    if (auto *combo = dynamic_cast<TGridComboBox *>(FEditWidget)) {
        // The current item is the one the shown value names, none when it names no item: the
        // list opens on it, and no step starts from an item the box no longer shows.
        combo->setCurrentIndex(int(FItems.indexOf(value)));
        combo->setEditText(value);
        combo->FitTexts(QStringList(FItems) << value);
    } else if (auto *edit = dynamic_cast<TGridLineEdit *>(FEditWidget)) {
        edit->setText(value);
        edit->FitText(value);
    } else if (auto *group = FEditWidget->findChild<QButtonGroup *>()) {
        // No item is chosen when no caption equals the value; the value stays all the same.
        const QSignalBlocker blockGroup(group);
        const int chosen = bHasValue() ? int(FItems.indexOf(value)) : -1;
        group->setExclusive(false);
        for (QAbstractButton *b : group->buttons())
            b->setChecked(group->id(b) == chosen);
        group->setExclusive(true);
    }
}

void TGridEditor::SetImageIndex(int AiIndex)
{
    FiImageIndex = AiIndex;
    for (QWidget *caption : {FCaptionWidget, FCaptionAbove})
        if (caption)
            caption->update();
}

void TGridEditor::SetReadOnly(bool AbReadOnly)
{
    FbReadOnly = AbReadOnly;
    ShowReadOnly();
}

void TGridEditor::ShowReadOnly()
{
    if (auto *edit = qobject_cast<QLineEdit *>(FEditWidget))
        edit->setReadOnly(FbReadOnly);
    else if (FEditWidget)
        FEditWidget->setEnabled(!FbReadOnly);
}

// ---- TGridRow ----

TGridRow::TGridRow(TGridRowKind AKind, const QString &AsName) : FKind(AKind), FsName(AsName) {}

TGridRow::~TGridRow() = default;

bool TGridRow::IsUnder(const TGridRow *AAncestor) const
{
    for (const QTreeWidgetItem *p = parent(); p; p = p->parent())
        if (p == AAncestor)
            return true;
    return false;
}
