namespace Marrowlume {
    export type SuccessHandler = (reply: unknown) => void;
    export type ErrorHandler = (error: string) => void;

    // The error text of a request that got no reply.
    export const requestFailed = "reuqest failed";

    // One POST of a JSON request to this server; a 404 reply carries the API's error text.
    export class Transaction {
        perform(path: string, request: unknown, successHandler: SuccessHandler, errorHandler: ErrorHandler): void {
            const xhr = new XMLHttpRequest();
            xhr.open("POST", path, true);
            xhr.responseType = "json";
            xhr.addEventListener("error", () => errorHandler(requestFailed));
            xhr.addEventListener("load", () => {
                const reply: unknown = xhr.response;
                if (xhr.status === 404) {
                    errorHandler(errorText(reply));
                } else {
                    successHandler(reply);
                }
            });
            xhr.send(JSON.stringify(request));
        }
    }

    // The API's error record, or a plain note for a 404 from elsewhere.
    function errorText(reply: unknown): string {
        if (typeof reply === "object" && reply !== null && "error" in reply) {
            const error = (reply as { error: unknown }).error;
            if (typeof error === "string") {
                return error;
            }
        }
        return "request answered with status 404";
    }
}
