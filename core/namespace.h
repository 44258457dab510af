/*
 * namespace.h --
 *
 *	Namespaces, call frames and the resolution of qualified names.
 *	Commands and variables live in a tree of namespaces rooted at the
 *	global namespace; procedures and namespace evaluation push call frames
 *	that say which namespace and which variables are current.
 */

#ifndef ZOL_NAMESPACE_H
#define ZOL_NAMESPACE_H

#include "core/interp.h"

struct Var;
struct Proc;
struct Zol_ResolvedVarInfo;

/* Lookup flags besides ZOL_GLOBAL_ONLY, ZOL_NAMESPACE_ONLY and
 * ZOL_LEAVE_ERR_MSG (zol.h). */
#define ZOL_CREATE_NS_IF_UNKNOWN 0x800
#define ZOL_FIND_ONLY_NS 0x1000

/* Namespace flags. */
#define ZOL_NS_DYING 0x1 /* deleted while frames are active in it */
#define ZOL_NS_DEAD 0x2  /* cleared and unlinked, kept for references */
#define ZOL_NS_KILLED 0x4 /* being cleared for deletion right now */

typedef void(Zol_NamespaceDeleteProc)(Zol_ClientData clientData);

/*
 * Resolvers.  A command or variable resolver answers ZOL_OK with the
 * record stored, ZOL_CONTINUE when it does not handle the name, or any
 * other code to stop the lookup with nothing found.
 */
typedef int(Zol_ResolveCmdProc)(Zol_Interp *interp, const char *name,
                                Namespace *context, int flags,
                                Command **commandPtr);
typedef int(Zol_ResolveVarProc)(Zol_Interp *interp, const char *name,
                                Namespace *context, int flags, Var **varPtr);
typedef int(Zol_ResolveCompiledVarProc)(Zol_Interp *interp, const char *name,
                                        int length, Namespace *context,
                                        Zol_ResolvedVarInfo **resolvedPtr);

struct Namespace {
    char *name;
    char *fullName;
    Zol_ClientData clientData;
    Zol_NamespaceDeleteProc *deleteProc;
    Namespace *parent;
    Zol_HashTable children;
    int nsId;
    Zol_Interp *interp;
    int flags;
    int activationCount;
    int refCount;
    Zol_HashTable cmdTable;
    Zol_HashTable varTable;
    char **exportPatterns;
    int exportCount;
    int exportCapacity;
    int commandRefEpoch;
    int resolverEpoch;
    Zol_ResolveCmdProc *commandResolver;
    Zol_ResolveVarProc *varResolver;
    Zol_ResolveCompiledVarProc *compiledVarResolver;
};

/* A procedure or namespace-evaluation frame; lives in the frame of the
 * code that pushes it. */
struct CallFrame {
    Namespace *ns;
    int isProcFrame;
    int objc;
    Zol_Obj *const *objv;
    CallFrame *caller;
    CallFrame *callerVar;
    int level;
    Proc *procedure;
    Zol_HashTable *localVarTable;
    int compiledLocalCount;
    Var *compiledLocals;
};

/* One command imported from the command that heads the list. */
struct ImportRef {
    Command *importedCommand;
    ImportRef *next;
};

/* Client data of an imported command. */
struct ImportedCmdData {
    Command *realCommand;
    Command *self;
};

/* A named set of resolvers of the interpreter. */
struct ResolverScheme {
    char *name;
    Zol_ResolveCmdProc *commandResolver;
    Zol_ResolveVarProc *varResolver;
    Zol_ResolveCompiledVarProc *compiledVarResolver;
    ResolverScheme *next;
};

ZOL_INTERNAL extern const Zol_ObjType zolNsNameType;

ZOL_INTERNAL void ZolInitNamespaces(void);
ZOL_INTERNAL Namespace *ZolGetCurrentNamespace(Zol_Interp *interp);
ZOL_INTERNAL Namespace *ZolGetGlobalNamespace(Zol_Interp *interp);

ZOL_INTERNAL int ZolPushCallFrame(Zol_Interp *interp, CallFrame *frame,
                                  Namespace *ns, int isProcFrame);
ZOL_INTERNAL void ZolPopCallFrame(Zol_Interp *interp);

ZOL_INTERNAL Namespace *ZolCreateNamespace(Zol_Interp *interp, const char *name,
                                           Zol_ClientData clientData,
                                           Zol_NamespaceDeleteProc *deleteProc);
ZOL_INTERNAL void ZolDeleteNamespace(Namespace *ns);
ZOL_INTERNAL void ZolClearNamespace(Namespace *ns);

/* Holds a namespace record against being freed, as an "nsName" value
 * does; the release frees a dead namespace that nothing holds any more. */
ZOL_INTERNAL void ZolPreserveNamespace(Namespace *ns);
ZOL_INTERNAL void ZolReleaseNamespace(Namespace *ns);

ZOL_INTERNAL int ZolNamespaceExport(Zol_Interp *interp, Namespace *ns,
                                    const char *pattern, int resetListFirst);
ZOL_INTERNAL int ZolAppendExportList(Zol_Interp *interp, Namespace *ns,
                                     Zol_Obj *list);
ZOL_INTERNAL int ZolNamespaceImport(Zol_Interp *interp, Namespace *ns,
                                    const char *pattern, int allowOverwrite);
ZOL_INTERNAL int ZolNamespaceForget(Zol_Interp *interp, Namespace *ns,
                                    const char *pattern);
ZOL_INTERNAL Command *ZolGetOriginCommand(Command *command);

ZOL_INTERNAL int ZolLookupQualifiedName(Zol_Interp *interp, const char *name,
                                        Namespace *context, int flags,
                                        Namespace **nsPtr,
                                        Namespace **altNsPtr,
                                        Namespace **actualContextPtr,
                                        const char **simpleNamePtr);
ZOL_INTERNAL Namespace *ZolFindNamespace(Zol_Interp *interp, const char *name,
                                         Namespace *context, int flags);
ZOL_INTERNAL Command *ZolFindCommand(Zol_Interp *interp, const char *name,
                                     Namespace *context, int flags);
ZOL_INTERNAL Var *ZolFindNamespaceVar(Zol_Interp *interp, const char *name,
                                      Namespace *context, int flags);
ZOL_INTERNAL void ZolBumpShadowedEpochs(Zol_Interp *interp, Command *command);
ZOL_INTERNAL int ZolGetNamespaceFromObj(Zol_Interp *interp, Zol_Obj *value,
                                        Namespace **nsPtr);

ZOL_INTERNAL void ZolAddResolverScheme(
    Zol_Interp *interp, const char *name, Zol_ResolveCmdProc *commandProc,
    Zol_ResolveVarProc *varProc, Zol_ResolveCompiledVarProc *compiledVarProc);
ZOL_INTERNAL int ZolGetResolverScheme(
    Zol_Interp *interp, const char *name, Zol_ResolveCmdProc **commandProcPtr,
    Zol_ResolveVarProc **varProcPtr,
    Zol_ResolveCompiledVarProc **compiledVarProcPtr);
ZOL_INTERNAL int ZolRemoveResolverScheme(Zol_Interp *interp, const char *name);
ZOL_INTERNAL void ZolSetNamespaceResolvers(
    Namespace *ns, Zol_ResolveCmdProc *commandProc, Zol_ResolveVarProc *varProc,
    Zol_ResolveCompiledVarProc *compiledVarProc);
ZOL_INTERNAL int ZolGetNamespaceResolvers(
    Namespace *ns, Zol_ResolveCmdProc **commandProcPtr,
    Zol_ResolveVarProc **varProcPtr,
    Zol_ResolveCompiledVarProc **compiledVarProcPtr);

/* Deletes every command imported from a command that is being deleted.
 * Imported commands that are already being deleted themselves are
 * detached instead, so that their own deletion no longer refers to it. */
ZOL_INTERNAL void ZolDeleteImportedCommands(Zol_Interp *interp,
                                            Command *command);

/* Gives a new command the imports of the command it replaces, pointing
 * each imported command at it. */
ZOL_INTERNAL void ZolAdoptImports(Command *command, ImportRef *refs);

/* Frees the resolver schemes of an interpreter being deleted. */
ZOL_INTERNAL void ZolFreeResolverSchemes(Zol_Interp *interp);

#endif
