// The component model: published-member tables, ownership by name, and the handlers' dispatch.
#include "Classes.h"

#include <algorithm>

namespace {

// Searches the class's own table before its parent's, so a member redeclared in a descendant hides
// the inherited one. The result points into that table and holds only while the table is left
// unchanged.
template <class T>
const T *FindIn(const TClassInfo *info, std::vector<T> TClassInfo::*members, const QString &name)
{
    for (; info != nullptr; info = info->Parent)
        for (const T &m : info->*members)
            if (m.Name.compare(name, Qt::CaseInsensitive) == 0)
                return &m;
    return nullptr;
}

} // namespace

int TValue::ToInt(int min, int max) const
{
    // Both bounds are allowed: with 0 and 255, 255 passes and 256 throws.
    if (Type != Kind::Integer || Integer < min || Integer > max)
        throw EPropertyValue();
    return static_cast<int>(Integer);
}

QString TValue::ToText() const
{
    if (Type != Kind::String)
        throw EPropertyValue();
    return Text;
}

QString TValue::ToIdentifier() const
{
    if (Type != Kind::Identifier)
        throw EPropertyValue();
    return Text;
}

QStringList TValue::ToSet(const QStringList &known) const
{
    if (Type != Kind::Set)
        throw EPropertyValue();
    // One unknown item rejects the whole set. Items keep the letter case they were given in, not
    // that of known.
    for (const QString &item : Items)
        if (!known.contains(item, Qt::CaseInsensitive))
            throw EPropertyValue();
    return Items;
}

const TPropertyInfo *TClassInfo::FindProperty(const QString &name) const
{
    return FindIn(this, &TClassInfo::Properties, name);
}

const TFieldInfo *TClassInfo::FindField(const QString &name) const
{
    return FindIn(this, &TClassInfo::Fields, name);
}

const TMethodInfo *TClassInfo::FindMethod(const QString &name) const
{
    return FindIn(this, &TClassInfo::Methods, name);
}

// Finds a class by name among the types of the published fields and those types' ancestors,
// without the registry. Fields of the class itself are tried before its parents' fields.
const TClassInfo *TClassInfo::FindFieldClass(const QString &className) const
{
    for (const TClassInfo *info = this; info != nullptr; info = info->Parent)
        for (const TFieldInfo &f : info->Fields)
            for (const TClassInfo *c = f.FieldClass; c != nullptr; c = c->Parent)
                if (c->Name.compare(className, Qt::CaseInsensitive) == 0)
                    return c;
    return nullptr;
}

// Compares addresses, not names, so a class needs one single TClassInfo. A class counts as
// inheriting from itself.
bool TClassInfo::InheritsFrom(const TClassInfo &other) const
{
    for (const TClassInfo *info = this; info != nullptr; info = info->Parent)
        if (info == &other)
            return true;
    return false;
}

const TClassInfo &TObject::StaticClassInfo()
{
    static const TClassInfo info{QStringLiteral("TObject")};
    return info;
}

const TClassInfo &TComponent::StaticClassInfo()
{
    static const TClassInfo info{QStringLiteral("TComponent"), &TObject::StaticClassInfo()};
    return info;
}

TComponent::TComponent(TComponent *Owner) : FOwner(Owner)
{
    if (FOwner != nullptr)
        FOwner->FComponents.push_back(this);
}

TComponent::~TComponent()
{
    // Children must go while FComponents still exists, since each one's destructor erases itself
    // from it.
    DestroyComponents();
    if (FOwner != nullptr) {
        auto &siblings = FOwner->FComponents;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

void TComponent::DestroyComponents()
{
    // The deleted child takes itself out of the vector, which is what ends this loop. The last one
    // added goes first.
    while (!FComponents.empty())
        delete FComponents.back();
}

TNotifyEvent BindEvent(const TValue &value, TObject *root)
{
    // Looked up at binding, so an unknown handler name throws here and not when the event fires.
    const TMethodInfo *method = root->ClassInfo().FindMethod(value.ToIdentifier());
    if (method == nullptr)
        throw EPropertyValue();
    // Holds root as a bare pointer, so the event must not be called after root is gone.
    return [root, method](TObject *sender) { method->Invoke(root, sender); };
}

std::function<void(std::exception_ptr)> ApplicationHandleException;

void Dispatch(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (...) {
        // With no application handler set, the original exception goes on to the caller.
        if (!ApplicationHandleException)
            throw;
        ApplicationHandleException(std::current_exception());
    }
}
