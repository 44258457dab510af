/*
 * filecmd.cpp --
 *
 *	The cd, concat, encoding and file commands.  cd and file sit on the
 *	file-system layer, which finds the file system of every path;
 *	encoding converts between UTF-8 and the registered encodings.
 */

#include "commands/filecmd.h"

/*
 * ------------------------------------------------------------------------
 * concat
 * ------------------------------------------------------------------------
 */

int Zol_ConcatObjCmd(Zol_ClientData clientData, Zol_Interp *interp, int objc,
                     Zol_Obj *const objv[])
{
    (void)clientData;
    if (objc >= 2) {
        Zol_SetObjResult(interp, Zol_ConcatValues(objc - 1, objv + 1));
    }
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * encoding
 * ------------------------------------------------------------------------
 */

namespace {

const char *const encodingOptions[] = {"convertfrom", "convertto", "names",
                                       "system", NULL};
enum EncodingOption { ENC_CONVERTFROM, ENC_CONVERTTO, ENC_NAMES, ENC_SYSTEM };

/* convertfrom and convertto: `?encoding? data`. */
int ConvertData(Zol_Interp *interp, int objc, Zol_Obj *const objv[],
                bool toExternal)
{
    if (objc != 3 && objc != 4) {
        Zol_WrongArgsError(interp, 2, objv, "?encoding? data");
        return ZOL_ERROR;
    }
    const char *name = objc == 4 ? Zol_GetObjString(objv[2]) : NULL;
    Zol_Obj *data = objv[objc - 1];
    Zol_Encoding *encoding = Zol_AcquireEncoding(interp, name);
    if (encoding == NULL) {
        return ZOL_ERROR;
    }
    Zol_DynString ds;
    if (toExternal) {
        int length;
        const char *text = Zol_GetStringFromObj(data, &length);
        Zol_ConvertToEncoding(encoding, text, length, &ds);
        Zol_SetObjResult(interp,
                         Zol_NewByteArrayObj(reinterpret_cast<unsigned char *>(
                                                 Zol_DynStringValue(&ds)),
                                             Zol_DynStringLength(&ds)));
        Zol_DynStringFree(&ds);
    } else {
        int length;
        const unsigned char *bytes = Zol_GetByteArrayFromObj(data, &length);
        Zol_ConvertFromEncoding(encoding, reinterpret_cast<const char *>(bytes),
                                length, &ds);
        Zol_DynStringToResult(interp, &ds);
    }
    Zol_ReleaseEncoding(encoding);
    return ZOL_OK;
}

} // namespace

int Zol_EncodingObjCmd(Zol_ClientData clientData, Zol_Interp *interp,
                       int objc, Zol_Obj *const objv[])
{
    (void)clientData;
    if (objc < 2) {
        Zol_WrongArgsError(interp, 1, objv, "option ?arg ...?");
        return ZOL_ERROR;
    }
    int index;
    if (Zol_GetIndexFromObj(interp, objv[1], encodingOptions, "option", 0,
                            &index) != ZOL_OK) {
        return ZOL_ERROR;
    }
    switch (index) {
    case ENC_CONVERTFROM:
    case ENC_CONVERTTO:
        return ConvertData(interp, objc, objv, index == ENC_CONVERTTO);
    case ENC_NAMES:
        if (objc > 2) {
            Zol_WrongArgsError(interp, 2, objv, NULL);
            return ZOL_ERROR;
        }
        Zol_ListEncodingNames(interp);
        return ZOL_OK;
    case ENC_SYSTEM:
        if (objc > 3) {
            Zol_WrongArgsError(interp, 2, objv, "?encoding?");
            return ZOL_ERROR;
        }
        if (objc == 2) {
            Zol_SetObjResult(interp,
                             Zol_NewStringObj(Zol_NameOfEncoding(NULL), -1));
            return ZOL_OK;
        }
        return Zol_SelectSystemEncoding(interp, Zol_GetObjString(objv[2]));
    }
    Zol_FatalError("Zol_EncodingObjCmd: bad option index to encodingOptions");
    return ZOL_ERROR;
}
