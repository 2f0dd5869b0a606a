// The component model: objects that carry a table of published members, ownership by name,
// and the reading errors of stored descriptions.
#pragma once

#include "SysUtils.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

class TObject;
class TComponent;
struct TClassInfo;

// Where a reading error lies in a description: lines (ended by line feeds) and columns count
// from 1, a column in UTF-16 units. Zero for a fault of the description as a whole, its size.
struct TTextPosition
{
    int Line = 0;
    int Column = 0;

    bool operator==(const TTextPosition &other) const { return Line == other.Line && Column == other.Column; }
};

class EReadError : public Exception
{
public:
    explicit EReadError(const String &message, TTextPosition position = {}) : Exception(message), FPosition(position) {}
    // Kept apart from the message, whose text is a contract that tests and the fuzzer pin.
    const TTextPosition &Position() const { return FPosition; }

private:
    TTextPosition FPosition;
};
class EClassNotFound : public EReadError
{
public:
    using EReadError::EReadError;
};
class EResNotFound : public Exception
{
public:
    using Exception::Exception;
};
// A value of the right syntax that a property cannot take; the reader names the property.
class EPropertyValue : public EReadError
{
public:
    EPropertyValue() : EReadError(QStringLiteral("Invalid property value")) {}
};

// A value as a description stores it.
struct TValue
{
    enum class Kind { Integer, String, Identifier, Set };
    Kind Type = Kind::Integer;
    qint64 Integer = 0;
    QString Text;      // the string, or the identifier
    QStringList Items; // the members of a set

    int ToInt(int min, int max) const; // an integer within [min, max], or raises EPropertyValue
    QString ToText() const;            // a string, or raises EPropertyValue
    QString ToIdentifier() const;      // an identifier, or raises EPropertyValue
    // A set whose members are all among known (compared without regard to case), or raises
    // EPropertyValue.
    QStringList ToSet(const QStringList &known) const;
};

// Readers of a value for TClassInfo::Property beside TValue's own: each gives what the property
// holds, or raises EPropertyValue.
inline auto IntegerIn(int min, int max)
{
    return [min, max](const TValue &value) { return value.ToInt(min, max); };
}
inline auto SetOf(QStringList known)
{
    return [known = std::move(known)](const TValue &value) { return value.ToSet(known); };
}

// An event bound to a method of some object; empty when unbound.
using TNotifyEvent = std::function<void(TObject *Sender)>;

struct TPropertyInfo
{
    QString Name;
    // Sets the property; the root is the object whose methods events bind to.
    std::function<void(TObject *instance, const TValue &value, TObject *root)> Set;
    // For a property that is an object with properties of its own (Font.Height).
    std::function<TObject *(TObject *instance)> Object;
};

struct TFieldInfo
{
    QString Name;
    const TClassInfo *FieldClass;
    std::function<void(TObject *instance, TComponent *value)> Assign;
};

struct TMethodInfo
{
    QString Name;
    std::function<void(TObject *instance, TObject *sender)> Invoke;
};

// The published members of a class; lookups compare names without regard to case and go on
// through the ancestors.
struct TClassInfo
{
    QString Name;
    const TClassInfo *Parent = nullptr;
    // Makes an instance owned by owner, inside parent; null for classes a description cannot create.
    std::function<TComponent *(TComponent *owner, TComponent *parent)> Create;
    std::vector<TPropertyInfo> Properties;
    std::vector<TFieldInfo> Fields;
    std::vector<TMethodInfo> Methods;

    const TPropertyInfo *FindProperty(const QString &name) const;
    const TFieldInfo *FindField(const QString &name) const;
    const TMethodInfo *FindMethod(const QString &name) const;
    const TClassInfo *FindFieldClass(const QString &className) const;
    bool InheritsFrom(const TClassInfo &other) const;

    // Builders, so that a class states its published members in one expression.
    // A property stored in a member, or passed to a setter, as read gives it. read takes the
    // value, and the root as well where it binds an event (BindEvent).
    template <class C, class T, class Read>
    TClassInfo &&Property(const char *name, T C::*member, Read read) &&
    {
        static_assert(std::is_member_object_pointer_v<T C::*>);
        Properties.push_back(
            {QString::fromLatin1(name), [member, read](TObject *instance, const TValue &value, TObject *root) {
                 static_cast<C *>(instance)->*member = ReadWith(read, value, root);
             }});
        return std::move(*this);
    }
    template <class C, class Arg, class Read>
    TClassInfo &&Property(const char *name, void (C::*setter)(Arg), Read read) &&
    {
        Properties.push_back(
            {QString::fromLatin1(name), [setter, read](TObject *instance, const TValue &value, TObject *root) {
                 (static_cast<C *>(instance)->*setter)(ReadWith(read, value, root));
             }});
        return std::move(*this);
    }
    // A property that is an object with properties of its own: a description sets those only.
    template <class C, class O>
    TClassInfo &&Property(const char *name, O C::*object) &&
    {
        static_assert(std::is_base_of_v<TObject, O>);
        Properties.push_back({QString::fromLatin1(name), nullptr, [object](TObject *instance) -> TObject * {
                                  return &(static_cast<C *>(instance)->*object);
                              }});
        return std::move(*this);
    }
    template <class C, class F>
    TClassInfo &&Field(const char *name, F *C::*member) &&
    {
        Fields.push_back(
            {QString::fromLatin1(name), &F::StaticClassInfo(), [member](TObject *instance, TComponent *value) {
                 static_cast<C *>(instance)->*member = static_cast<F *>(value);
             }});
        return std::move(*this);
    }
    template <class C>
    TClassInfo &&Method(const char *name, void (C::*method)(TObject *)) &&
    {
        Methods.push_back({QString::fromLatin1(name), [method](TObject *instance, TObject *sender) {
                               (static_cast<C *>(instance)->*method)(sender);
                           }});
        return std::move(*this);
    }

private:
    template <class Read>
    static auto ReadWith(const Read &read, const TValue &value, TObject *root)
    {
        if constexpr (std::is_invocable_v<const Read &, const TValue &, TObject *>)
            return std::invoke(read, value, root);
        else
            return std::invoke(read, value);
    }
};

// Declares the class's table of published members, which the description reader reads through
// ClassInfo(): StaticClassInfo() is defined by the class. It opens a public section and leaves it
// open, so that it never turns what follows it private unasked.
#define PUBLISHED_CLASS                                                                                                \
public:                                                                                                                \
    static const TClassInfo &StaticClassInfo();                                                                        \
    const TClassInfo &ClassInfo() const override                                                                       \
    {                                                                                                                  \
        return StaticClassInfo();                                                                                      \
    }

class TObject
{
public:
    virtual ~TObject() = default;
    static const TClassInfo &StaticClassInfo();
    virtual const TClassInfo &ClassInfo() const { return StaticClassInfo(); }
};

class TComponent : public TObject
{
    PUBLISHED_CLASS
public:
    explicit TComponent(TComponent *Owner);
    ~TComponent() override;
    TComponent(const TComponent &) = delete;
    TComponent &operator=(const TComponent &) = delete;

    TComponent *Owner() const { return FOwner; }
    const QString &Name() const { return FName; }
    void SetName(const QString &name) { FName = name; }
    const std::vector<TComponent *> &Components() const { return FComponents; }
    // Destroys the components this one owns, the newest first, so that each outlives those
    // made after it.
    void DestroyComponents();

    // Called once a description has been read into the component.
    virtual void Loaded() {}

private:
    TComponent *FOwner;
    QString FName;
    std::vector<TComponent *> FComponents;
};

// Binds an event property to the root's published method named by the value; an unknown name
// raises EPropertyValue.
TNotifyEvent BindEvent(const TValue &value, TObject *root);

// Events are dispatched through here, so that no exception crosses a frame of the toolkit: what
// escapes a handler goes to the application's handler, which the application object installs.
void Dispatch(const std::function<void()> &handler);
extern std::function<void(std::exception_ptr)> ApplicationHandleException;
